import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { json, mockService, SESSION_ORG, storeSession } from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import { ApprovalsPage } from './ApprovalsPage';

const H = 3600;
const MEMBERS = [
  { id: 'u1', name: 'Alex Admin', role: 'admin', status: 'active' },
  { id: 'u2', name: 'Sam Lee', role: 'member', status: 'active' },
  { id: 'u3', name: 'Morgan Ray', role: 'member', status: 'active' },
];
interface WireApproval {
  id: string;
  userId: string;
  weekStart: string;
  status: string;
  note: string | null;
  submittedAt: string | null;
  reviewedAt: string | null;
}

const SAM_WEEK: WireApproval = {
  id: 'a1',
  userId: 'u2',
  weekStart: '2026-02-02T00:00:00.000Z',
  status: 'pending',
  note: null,
  submittedAt: '2026-02-09T09:00:00.000Z',
  reviewedAt: null,
};
const MORGAN_WEEK = { ...SAM_WEEK, id: 'a2', userId: 'u3', weekStart: '2026-02-02' };
const SAM_EARLIER = {
  ...SAM_WEEK,
  id: 'a3',
  weekStart: '2026-01-26',
  status: 'rejected',
  note: 'Split the workshop.',
  reviewedAt: '2026-02-03T14:00:00.000Z',
};
const APPROVALS = [SAM_WEEK, MORGAN_WEEK, SAM_EARLIER];

// Eight hours a day Monday to Friday, six of them billable.
const TARGETS = [
  Object.fromEntries([
    ['id', 'v1'],
    ['effectiveFrom', '2026-01-01'],
    ...['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'].flatMap((day) => {
      const workday = day !== 'sat' && day !== 'sun';
      return [
        [`${day}TotalSeconds`, workday ? 8 * H : 0],
        [`${day}BillableSeconds`, workday ? 6 * H : 0],
      ];
    }),
  ]),
];
const base = { userId: 'u2', isRunning: false, timerStartedAt: null, paid: true, invoiceId: null };
const ENTRIES = [
  {
    ...base,
    id: 'e1',
    projectId: 'p9',
    taskId: 't9',
    spentDate: '2026-02-02',
    hoursSeconds: 8 * H,
    billable: false,
    productive: false,
  },
  {
    ...base,
    id: 'e2',
    projectId: 'p1',
    taskId: 't1',
    phaseId: 'ph1',
    spentDate: '2026-02-03',
    startedTime: '09:00:00',
    endedTime: '17:00:00',
    hoursSeconds: 8 * H,
    billable: true,
    productive: true,
    notes: 'Homepage layouts',
  },
  {
    ...base,
    id: 'e3',
    projectId: 'p1',
    taskId: 't1',
    spentDate: '2026-02-04',
    hoursSeconds: 6 * H,
    billable: true,
    productive: true,
    invoiceId: 'inv1',
  },
  {
    ...base,
    id: 'e4',
    projectId: 'p2',
    taskId: 't2',
    spentDate: '2026-02-04',
    hoursSeconds: 2 * H,
    billable: false,
    productive: true,
  },
];

function service(overrides: Record<string, unknown> = {}) {
  let approvals: WireApproval[] = APPROVALS;
  return mockService({
    'GET /approvals': (url: string) => {
      const status = new URL(url).searchParams.get('status');
      return json(status ? approvals.filter((a) => a.status === status) : approvals);
    },
    'GET /members': MEMBERS,
    'GET /members/u2/daily-targets': TARGETS,
    'GET /members/u3/daily-targets': TARGETS,
    'GET /time-entries': (url: string) =>
      json(new URL(url).searchParams.get('user_id') === 'u2' ? ENTRIES : []),
    'GET /projects': [
      { id: 'p1', name: 'Website' },
      { id: 'p2', name: 'Studio admin' },
    ],
    'GET /tasks': [
      { id: 't1', name: 'Design' },
      { id: 't2', name: 'Admin' },
      { id: 't9', name: 'Annual leave' },
    ],
    'GET /phases': [{ id: 'ph1', name: 'Discovery', projectId: 'p1', sortOrder: 0 }],
    'POST /approvals/a1/reject': () => {
      approvals = approvals.map((a) =>
        a.id === 'a1' ? { ...a, status: 'rejected', note: 'Split Tuesday.' } : a,
      );
      return json({ ...SAM_WEEK, status: 'rejected', note: 'Split Tuesday.' });
    },
    'POST /approvals/a2/approve': () => {
      approvals = approvals.map((a) => (a.id === 'a2' ? { ...a, status: 'approved' } : a));
      return json({ ...MORGAN_WEEK, status: 'approved' });
    },
    ...overrides,
  });
}

function asManager() {
  storeSession('token-1', { ...SESSION_ORG, role: 'manager' });
}

const queueRequests = (calls: { url: string; init: RequestInit }[]) =>
  calls
    .filter((call) => (call.init.method ?? 'GET') === 'GET' && call.url.includes('/approvals'))
    .map((call) => new URL(call.url).search);

const bodyOf = (calls: { url: string; init: RequestInit }[], path: string) =>
  JSON.parse(String(calls.find((call) => call.url.endsWith(path))?.init.body)) as unknown;

const rowNames = () =>
  within(screen.getByRole('table', { name: 'Timesheet weeks' }))
    .getAllByRole('rowheader')
    .map((cell) => cell.textContent);

describe('approvals queue', () => {
  it('starts on pending weeks, filters by status and person, and keeps both for the next visit', async () => {
    asManager();
    const { calls } = service();
    const user = userEvent.setup({ delay: null });
    const first = renderAt('/approvals', <ApprovalsPage />);

    expect(await screen.findByText('2 timesheet weeks in this view.')).toBeInTheDocument();
    expect(rowNames()).toEqual(['Sam Lee', 'Morgan Ray']);
    const samRow = screen.getAllByRole('row')[1]!;
    expect(within(samRow).getByText('Mon 2 Feb – Sun 8 Feb')).toBeInTheDocument();
    expect(within(samRow).getByText('9 Feb 2026')).toBeInTheDocument();
    expect(within(samRow).getByText('Pending')).toBeInTheDocument();
    expect(
      within(samRow).getByRole('button', {
        name: 'Review timesheet: Sam Lee, Mon 2 Feb – Sun 8 Feb',
      }),
    ).toBeInTheDocument();
    expect(queueRequests(calls)).toEqual(['?status=pending']);

    await user.selectOptions(screen.getByRole('combobox', { name: 'Status' }), 'All statuses');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Person' }), 'Sam Lee');
    expect(await screen.findByText('3 timesheet weeks in this view.')).toBeInTheDocument();
    expect(queueRequests(calls)).toContain('?user_id=u2');
    expect(screen.getByTestId('location')).toHaveTextContent('/approvals?status=all&person=u2');
    const rejectedRow = screen.getAllByRole('row')[3]!;
    expect(within(rejectedRow).getByText('Split the workshop.')).toBeInTheDocument();
    expect(
      within(rejectedRow).getByRole('button', { name: /^Open timesheet/ }),
    ).toBeInTheDocument();

    // A later visit without the address's filters finds the same choice remembered.
    first.unmount();
    renderAt('/approvals', <ApprovalsPage />);
    expect(await screen.findByRole('combobox', { name: 'Status' })).toHaveValue('all');
    await screen.findByRole('option', { name: 'Sam Lee' });
    expect(screen.getByRole('combobox', { name: 'Person' })).toHaveValue('u2');
  });

  it('sends the week range from the address', async () => {
    asManager();
    const { calls } = service();
    const user = userEvent.setup({ delay: null });
    renderAt('/approvals?from=2026-01-01&to=2026-01-31', <ApprovalsPage />);
    await screen.findByRole('table');
    expect(queueRequests(calls)).toEqual(['?status=pending&from=2026-01-01&to=2026-01-31']);
    await user.clear(screen.getByLabelText('Weeks to'));
    await waitFor(() =>
      expect(screen.getByTestId('location')).toHaveTextContent('/approvals?from=2026-01-01'),
    );
    expect(queueRequests(calls).at(-1)).toBe('?status=pending&from=2026-01-01');
  });

  it('shows the empty queue and a dismissible load failure', async () => {
    asManager();
    service({ 'GET /approvals': [] });
    const first = renderAt('/approvals', <ApprovalsPage />);
    expect(await screen.findByText('No weeks to review')).toBeInTheDocument();
    expect(
      screen.getByText('Submitted timesheet weeks will appear here for approval.'),
    ).toBeInTheDocument();
    expect(screen.getByText('0 timesheet weeks in this view.')).toBeInTheDocument();
    first.unmount();

    service({ 'GET /approvals': () => json({ error: 'boom', message: 'Database down' }, 500) });
    const user = userEvent.setup({ delay: null });
    renderAt('/approvals', <ApprovalsPage />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to load approvals');
    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: 'Status' })).toBeEnabled();
  });

  it('shows a member the note only, and asks the service nothing', () => {
    storeSession('token-1', { ...SESSION_ORG, role: 'member' });
    const { calls } = service();
    const { client } = renderAt('/approvals', <ApprovalsPage />);
    expect(screen.getByRole('heading', { name: 'Approvals' })).toBeInTheDocument();
    expect(screen.getByText('Review and decide submitted timesheets.')).toBeInTheDocument();
    expect(
      screen.getByText('You need admin or manager access to view the approvals queue.'),
    ).toBeInTheDocument();
    expect(screen.queryByRole('combobox')).not.toBeInTheDocument();
    expect(screen.queryByRole('table')).not.toBeInTheDocument();
    // No read is even registered, so none can start later either.
    expect(client.getQueryCache().getAll()).toHaveLength(0);
    expect(calls).toHaveLength(0);
  });
});

describe('reviewing a week', () => {
  it('shows the week against the targets, rejects with a note, then approves the next week', async () => {
    asManager();
    const { calls } = service();
    const user = userEvent.setup({ delay: null });
    renderAt('/approvals', <ApprovalsPage />);
    await user.click(await screen.findByRole('button', { name: 'Sam Lee' }));

    const dialog = await screen.findByRole('dialog', { name: 'Timesheet — Sam Lee' });
    expect(within(dialog).getByText(/Mon 2 Feb – Sun 8 Feb/)).toBeInTheDocument();
    const cards = await within(dialog).findByRole('region', { name: 'Week summary' });
    const card = (title: string) =>
      within(cards).getByRole('heading', { name: title }).parentElement!.textContent;
    // Monday's 8 h of leave takes Monday's 8 h target away: 32 h total, 24 h billable.
    expect(card('Worked toward target')).toBe(
      'Worked toward target16:0032:00 adjusted target · 50%',
    );
    expect(card('Billable hours')).toBe('Billable hours14:0024:00 adjusted target · 58.3%');
    expect(card('Billable mix')).toBe('Billable mix87.5%of worked, paid hours');
    expect(card('Paid hours')).toBe('Paid hours24:000:00 unpaid excluded');
    expect(card('Invoiced hours')).toBe('Invoiced hours6:00of 14:00 billable');
    expect(card('Leave / excluded')).toBe('Leave / excluded8:008:00 paid · 0:00 unpaid');
    expect(within(dialog).getByText(/^Leave is excluded/)).toHaveTextContent(
      'Leave is excluded from worked and billable hours. It reduced the total target from 40:00 to 32:00 and preserved the configured billable percentage.',
    );

    const byProject = within(dialog).getByRole('table', { name: 'Hours by project' });
    const chronological = within(dialog).getByRole('table', { name: 'Entries — chronological' });
    expect(
      within(byProject)
        .getAllByRole('row')
        .slice(1)
        .map((row) => row.textContent),
    ).toEqual([
      'Website14:0014:0014:00100%6:00',
      'Archived or unavailable project8:000:000:00—0:00',
      'Studio admin2:002:000:000%0:00',
    ]);
    const entryRows = within(chronological).getAllByRole('row').slice(1);
    expect(entryRows.map((row) => within(row).getAllByRole('cell')[0]!.textContent)).toEqual([
      'Mon 2 Feb',
      'Tue 3 Feb09:00–17:00',
      'Wed 4 Feb',
      'Wed 4 Feb',
    ]);
    expect(entryRows[1]).toHaveTextContent('WebsiteDiscovery');
    expect(entryRows[0]).toHaveTextContent('Leave / excluded');
    expect(entryRows[2]).toHaveTextContent('BillableInvoiced');
    expect(entryRows[3]).toHaveTextContent('Internal');

    const note = within(dialog).getByRole('textbox', { name: 'Note to Sam Lee (optional)' });
    await user.type(note, '  Split Tuesday.  ');
    const before = queueRequests(calls).length;
    await user.click(within(dialog).getByRole('button', { name: 'Reject' }));
    expect(await within(dialog).findByText(/Timesheet rejected\./)).toHaveTextContent(
      'Timesheet rejected. Your note will be shown to Sam Lee.',
    );
    expect(bodyOf(calls, '/approvals/a1/reject')).toEqual({ note: 'Split Tuesday.' });
    expect(note).toBeDisabled();
    expect(within(dialog).queryByRole('button', { name: 'Approve' })).not.toBeInTheDocument();
    // The decided week leaves the pending queue once it reloads.
    await waitFor(() => expect(rowNames()).toEqual(['Morgan Ray']));
    expect(queueRequests(calls).length).toBeGreaterThan(before);

    await user.click(within(dialog).getByRole('button', { name: 'Next timesheet' }));
    const next = await screen.findByRole('dialog', { name: 'Timesheet — Morgan Ray' });
    expect(await within(next).findByText('No time entries')).toBeInTheDocument();
    expect(within(next).getByText('No project hours recorded.')).toBeInTheDocument();
    await user.click(within(next).getByRole('button', { name: 'Approve' }));
    expect(await within(next).findByText('Timesheet approved.')).toBeInTheDocument();
    expect(bodyOf(calls, '/approvals/a2/approve')).toEqual({ note: null });
    expect(within(next).queryByRole('button', { name: 'Next timesheet' })).not.toBeInTheDocument();

    await user.click(within(next).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(await screen.findByText('No weeks to review')).toBeInTheDocument();
  });

  it('sends an empty note when rejecting with a blank note', async () => {
    asManager();
    const { calls } = service();
    const user = userEvent.setup({ delay: null });
    renderAt('/approvals', <ApprovalsPage />);
    await user.click(await screen.findByRole('button', { name: /^Review timesheet: Sam Lee/ }));
    const dialog = await screen.findByRole('dialog');
    await user.type(within(dialog).getByRole('textbox'), '   ');
    await user.click(await within(dialog).findByRole('button', { name: 'Reject' }));
    expect(await within(dialog).findByText('Timesheet rejected.')).toBeInTheDocument();
    expect(bodyOf(calls, '/approvals/a1/reject')).toEqual({ note: '' });
  });

  it.each([
    { status: 'approved', offered: 'Reject', hidden: 'Approve' },
    { status: 'rejected', offered: 'Approve', hidden: 'Reject' },
  ])('offers a $status week only "$offered"', async ({ status, offered, hidden }) => {
    asManager();
    service({ 'GET /approvals': [{ ...SAM_WEEK, status, note: 'Earlier note' }] });
    const user = userEvent.setup({ delay: null });
    renderAt('/approvals', <ApprovalsPage />);
    await user.click(await screen.findByRole('button', { name: /^Open timesheet/ }));
    const dialog = await screen.findByRole('dialog');
    expect(await within(dialog).findByRole('button', { name: offered })).toBeEnabled();
    expect(within(dialog).queryByRole('button', { name: hidden })).not.toBeInTheDocument();
    expect(within(dialog).getByRole('textbox')).toHaveValue('Earlier note');
  });

  it.each([
    {
      name: 'a running timer',
      decision: 'Approve',
      answer: () =>
        json(
          {
            error: 'TIMER_RUNNING',
            message:
              "This person's timer is still running in this week; it must stop before approval.",
          },
          409,
        ),
      text: "This person's timer is still running in this week; it must stop before approval.",
    },
    {
      name: 'a refused role',
      decision: 'Reject',
      answer: () =>
        json(
          {
            error: 'FORBIDDEN',
            message: 'Only administrators and managers can review timesheets.',
          },
          403,
        ),
      text: 'Only administrators and managers can review timesheets.',
    },
    {
      name: 'an answer without a message',
      decision: 'Approve',
      answer: () => {
        throw new Error('');
      },
      text: 'Failed to approve timesheet',
    },
    {
      name: 'a rejection without a message',
      decision: 'Reject',
      answer: () => {
        throw new Error('');
      },
      text: 'Failed to reject timesheet',
    },
  ])('shows $name and keeps the dialog and its note', async ({ decision, answer, text }) => {
    asManager();
    service({
      'POST /approvals/a1/approve': answer,
      'POST /approvals/a1/reject': answer,
    });
    const user = userEvent.setup({ delay: null });
    renderAt('/approvals', <ApprovalsPage />);
    await user.click(await screen.findByRole('button', { name: 'Sam Lee' }));
    const dialog = await screen.findByRole('dialog');
    await user.type(within(dialog).getByRole('textbox'), 'Thanks');
    await user.click(await within(dialog).findByRole('button', { name: decision }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent(text);
    expect(within(dialog).getByRole('textbox')).toHaveValue('Thanks');
    expect(within(dialog).getByRole('textbox')).toBeEnabled();
    expect(within(dialog).getByRole('button', { name: decision })).toBeEnabled();
  });

  it('shows a failed load in the dialog and keeps the decision buttons off', async () => {
    asManager();
    service({
      'GET /time-entries': () => json({ error: 'boom', message: 'Entries unavailable' }, 500),
    });
    const user = userEvent.setup({ delay: null });
    renderAt('/approvals', <ApprovalsPage />);
    await user.click(await screen.findByRole('button', { name: 'Sam Lee' }));
    const dialog = await screen.findByRole('dialog');
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Entries unavailable');
    expect(within(dialog).getByRole('button', { name: 'Approve' })).toBeDisabled();
    expect(within(dialog).getByRole('button', { name: 'Reject' })).toBeDisabled();
  });

  it('stays open on Escape while a decision is in flight, then closes and returns focus', async () => {
    asManager();
    let answer: (response: Response) => void = () => {};
    service({
      'POST /approvals/a1/approve': () =>
        new Promise<Response>((resolve) => {
          answer = resolve;
        }),
    });
    const user = userEvent.setup({ delay: null });
    renderAt('/approvals', <ApprovalsPage />);
    const opener = await screen.findByRole('button', { name: 'Sam Lee' });
    await user.click(opener);
    const dialog = await screen.findByRole('dialog');
    await user.click(await within(dialog).findByRole('button', { name: 'Approve' }));
    expect(within(dialog).getByRole('button', { name: 'Approving…' })).toBeDisabled();
    expect(within(dialog).getByRole('button', { name: 'Close' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog')).toBeInTheDocument();

    answer(json({ ...SAM_WEEK, status: 'approved' }));
    expect(await within(dialog).findByText('Timesheet approved.')).toBeInTheDocument();
    expect(within(dialog).getByText('Approved')).toBeInTheDocument();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    await waitFor(() =>
      expect(document.activeElement).toBe(
        screen.queryByRole('button', { name: 'Sam Lee' }) ??
          screen.getByRole('region', { name: 'Approval queue' }),
      ),
    );
  });
});
