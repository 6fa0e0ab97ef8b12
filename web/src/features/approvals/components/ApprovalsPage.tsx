import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useSearchParams } from 'react-router';
import { ClipboardCheck } from 'lucide-react';
import {
  Banner,
  EmptyState,
  FilterToolbar,
  PageBody,
  PageHeader,
} from '../../../components/PageChrome';
import { usePersistedFilter } from '../../../hooks/usePersistedFilter';
import { formatDate } from '../../../lib/format/dates';
import { anyText, oneOf } from '../../../lib/preferences/filters';
import { isAdminOrManager } from '../../../lib/session/types';
import { useSession } from '../../../lib/session/useSession';
import {
  APPROVALS_KEY,
  approvalQueueQuery,
  approveWeek,
  rejectWeek,
  type Approval,
  type ApprovalFilters,
  type ApprovalStatus,
} from '../api/approvals';
import { allMembersQuery, type Member } from '../api/members';
import { useReviewData } from '../hooks/useReviewData';
import { nextPending, weekLabel } from '../rules';
import { StatusBadge } from './StatusBadge';
import { TimesheetReviewDialog, type Decision } from './TimesheetReviewDialog';
import '../../../components/records.css';
import './approvals.css';

type StatusFilter = ApprovalStatus | 'all';
const STATUS_FILTERS: readonly StatusFilter[] = ['pending', 'approved', 'rejected', 'all'];
const isStatusFilter = oneOf(STATUS_FILTERS);
const CALENDAR_DATE = /^\d{4}-\d{2}-\d{2}$/;
const NO_APPROVALS: Approval[] = [];
const NO_MEMBERS: Member[] = [];
const SUBTITLE = 'Review and decide submitted timesheets.';

/** The address's date when it is one, else none. */
function dateParam(value: string | null): string {
  return value && CALENDAR_DATE.test(value) ? value : '';
}

/**
 * Status and person are remembered per organisation and person; the address can name
 * them too, so a shared link opens the same queue. The week range lives only in the address.
 */
function useQueueFilters() {
  const [params, setParams] = useSearchParams();
  const [rememberedStatus, rememberStatus] = usePersistedFilter<StatusFilter>(
    'approvals.status',
    isStatusFilter,
    'pending',
  );
  const [rememberedPerson, rememberPerson] = usePersistedFilter<string>(
    'approvals.person',
    anyText,
    '',
  );
  const statusParam = params.get('status');
  const personParam = params.get('person');
  const status = isStatusFilter(statusParam) ? statusParam : rememberedStatus;
  const person = personParam !== null && anyText(personParam) ? personParam : rememberedPerson;
  const from = dateParam(params.get('from'));
  const to = dateParam(params.get('to'));

  const setParam = useCallback(
    (name: string, value: string, fallback: string) => {
      setParams(
        (current) => {
          const next = new URLSearchParams(current);
          if (value === fallback) next.delete(name);
          else next.set(name, value);
          return next;
        },
        { replace: true },
      );
    },
    [setParams],
  );
  const setStatus = useCallback(
    (next: StatusFilter) => {
      rememberStatus(next);
      setParam('status', next, 'pending');
    },
    [rememberStatus, setParam],
  );
  const setPerson = useCallback(
    (next: string) => {
      rememberPerson(next);
      setParam('person', next, '');
    },
    [rememberPerson, setParam],
  );
  const setFrom = useCallback((next: string) => setParam('from', next, ''), [setParam]);
  const setTo = useCallback((next: string) => setParam('to', next, ''), [setParam]);
  return { status, person, from, to, setStatus, setPerson, setFrom, setTo };
}

export function ApprovalsPage() {
  const session = useSession();
  if (!isAdminOrManager(session?.org.role)) {
    return (
      <PageBody>
        <PageHeader title="Approvals" subtitle={SUBTITLE} />
        <p className="hint">You need admin or manager access to view the approvals queue.</p>
      </PageBody>
    );
  }
  return <ApprovalsQueue />;
}

function ApprovalsQueue() {
  const queryClient = useQueryClient();
  const filters = useQueueFilters();
  const queryFilters = useMemo<ApprovalFilters>(
    () => ({
      status: filters.status === 'all' ? undefined : filters.status,
      userId: filters.person || undefined,
      from: filters.from || undefined,
      to: filters.to || undefined,
    }),
    [filters.status, filters.person, filters.from, filters.to],
  );
  const queue = useMemo(() => approvalQueueQuery(queryFilters), [queryFilters]);
  const approvalsRead = useQuery(queue);
  const membersRead = useQuery(allMembersQuery);
  const approvals = approvalsRead.data ?? NO_APPROVALS;
  const members = membersRead.data ?? NO_MEMBERS;
  const memberById = useMemo(
    () => new Map(members.map((member) => [member.id, member])),
    [members],
  );
  const people = useMemo(
    () => [...members].sort((a, b) => a.name.localeCompare(b.name)),
    [members],
  );

  const [dismissedFailure, setDismissedFailure] = useState(0);
  const failed = approvalsRead.isError && approvalsRead.errorUpdatedAt !== dismissedFailure;

  const [open, setOpen] = useState<Approval | null>(null);
  const review = useReviewData(open);
  const next = open ? nextPending(approvals, open.id) : null;

  // A decided week can leave the filtered list, taking the button that opened it along;
  // focus then returns to the queue rather than to the document.
  const queueRef = useRef<HTMLElement>(null);
  const returnFocus = useRef(false);
  useEffect(() => {
    if (open || !returnFocus.current) return;
    returnFocus.current = false;
    if (document.activeElement === document.body || document.activeElement === null)
      queueRef.current?.focus();
  }, [open, approvals]);

  const decide = useCallback(
    async (decision: Decision, note: string) => {
      if (!open) throw new Error(`Failed to ${decision} timesheet`);
      const decided =
        decision === 'approve' ? await approveWeek(open.id, note) : await rejectWeek(open.id, note);
      const updated = { ...decided, weekStart: String(decided.weekStart).slice(0, 10) };
      queryClient.setQueryData(queue.queryKey, (list: Approval[] | undefined) =>
        list?.map((approval) => (approval.id === updated.id ? updated : approval)),
      );
      setOpen(updated);
      void queryClient.invalidateQueries({ queryKey: APPROVALS_KEY });
      return updated;
    },
    [open, queryClient, queue.queryKey],
  );

  const count = approvals.length;
  const subtitle = approvalsRead.isSuccess
    ? `${count} timesheet week${count === 1 ? '' : 's'} in this view.`
    : SUBTITLE;

  return (
    <PageBody width="wide">
      <PageHeader title="Approvals" subtitle={subtitle} />
      {failed ? (
        <Banner
          variant="danger"
          onDismiss={() => setDismissedFailure(approvalsRead.errorUpdatedAt)}
        >
          Failed to load approvals
        </Banner>
      ) : null}
      <FilterToolbar label="Approval filters">
        <label className="field field-inline">
          <span className="field-label">Person</span>
          <select
            value={filters.person}
            onChange={(event) => filters.setPerson(event.target.value)}
          >
            <option value="">All people</option>
            {membersRead.isSuccess && filters.person && !memberById.has(filters.person) ? (
              <option value={filters.person}>Unknown member</option>
            ) : null}
            {people.map((member) => (
              <option key={member.id} value={member.id}>
                {member.name}
              </option>
            ))}
          </select>
        </label>
        <label className="field field-inline">
          <span className="field-label">Status</span>
          <select
            value={filters.status}
            onChange={(event) => {
              if (isStatusFilter(event.target.value)) filters.setStatus(event.target.value);
            }}
          >
            <option value="pending">Pending</option>
            <option value="approved">Approved</option>
            <option value="rejected">Rejected</option>
            <option value="all">All statuses</option>
          </select>
        </label>
        <label className="field field-inline">
          <span className="field-label">Weeks from</span>
          <input
            type="date"
            value={filters.from}
            max={filters.to || undefined}
            onChange={(event) => filters.setFrom(dateParam(event.target.value))}
          />
        </label>
        <label className="field field-inline">
          <span className="field-label">Weeks to</span>
          <input
            type="date"
            value={filters.to}
            min={filters.from || undefined}
            onChange={(event) => filters.setTo(dateParam(event.target.value))}
          />
        </label>
      </FilterToolbar>

      <section ref={queueRef} tabIndex={-1} aria-label="Approval queue" className="approvals-queue">
        {approvalsRead.isPending ? (
          <ul className="approvals-skeleton" aria-busy="true" aria-label="Loading approvals">
            {[0, 1, 2, 3, 4].map((row) => (
              <li key={row} />
            ))}
          </ul>
        ) : approvalsRead.isError ? null : count === 0 ? (
          <EmptyState
            icon={ClipboardCheck}
            title="No weeks to review"
            description="Submitted timesheet weeks will appear here for approval."
          />
        ) : (
          <div className="table-scroll">
            <table className="data-table approvals-table" aria-label="Timesheet weeks">
              <thead>
                <tr>
                  <th scope="col">Person</th>
                  <th scope="col">Week</th>
                  <th scope="col">Status</th>
                  <th scope="col">Submitted</th>
                  <th scope="col">Reviewed</th>
                  <th scope="col">Note</th>
                  <th scope="col">Actions</th>
                </tr>
              </thead>
              <tbody>
                {approvals.map((approval) => (
                  <QueueRow
                    key={approval.id}
                    approval={approval}
                    name={memberById.get(approval.userId)?.name}
                    onOpen={setOpen}
                  />
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>

      {open ? (
        <TimesheetReviewDialog
          key={open.id}
          approval={open}
          member={memberById.get(open.userId) ?? null}
          data={review.data}
          loading={review.loading}
          loadError={review.error}
          nextLabel={next ? (memberById.get(next.userId)?.name ?? null) : null}
          onDecide={decide}
          onNext={next ? () => setOpen(next) : undefined}
          onClose={() => {
            returnFocus.current = true;
            setOpen(null);
          }}
        />
      ) : null}
    </PageBody>
  );
}

function QueueRow({
  approval,
  name,
  onOpen,
}: {
  approval: Approval;
  name: string | undefined;
  onOpen: (approval: Approval) => void;
}) {
  const week = weekLabel(approval.weekStart);
  const action = approval.status === 'pending' ? 'Review timesheet' : 'Open timesheet';
  return (
    <tr>
      <th scope="row">
        {name ? (
          <button type="button" className="link-button" onClick={() => onOpen(approval)}>
            {name}
          </button>
        ) : (
          '—'
        )}
      </th>
      <td>{week}</td>
      <td>
        <StatusBadge status={approval.status} />
      </td>
      <td>{formatDate(approval.submittedAt)}</td>
      <td>{formatDate(approval.reviewedAt)}</td>
      <td className="approvals-note">{approval.note?.trim() ? approval.note : '—'}</td>
      <td className="row-actions">
        <button
          type="button"
          className="button"
          aria-label={`${action}: ${name ?? 'Unknown member'}, ${week}`}
          onClick={() => onOpen(approval)}
        >
          {action}
        </button>
      </td>
    </tr>
  );
}
