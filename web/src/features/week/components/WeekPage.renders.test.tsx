import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { formatDayLabel, localDate } from '../../../lib/format/dates';
import { json, mockService, SESSION_USER, storeSession } from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import type { TimeEntry } from '../../time/api/timeEntries';
import { WeekPage } from './WeekPage';

// Every render of a time cell, by its field's label ("Enter time for Design on …").
const cellRenders = vi.hoisted(() => [] as string[]);

vi.mock('./TimeCell', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./TimeCell')>();
  const Actual = actual.TimeCell;
  return {
    TimeCell(props: Parameters<typeof Actual>[0]) {
      cellRenders.push(props.label);
      return <Actual {...props} />;
    },
  };
});

const today = localDate(new Date());
const day = formatDayLabel(today);

function entry(id: string, taskId: string, hoursSeconds: number): TimeEntry {
  return {
    id,
    userId: SESSION_USER.id,
    projectId: 'p-web',
    taskId,
    phaseId: null,
    spentDate: today,
    hoursSeconds,
    isRunning: false,
    timerStartedAt: null,
    notes: null,
    billable: true,
    productive: true,
    paid: true,
    invoiceId: null,
  };
}

describe('Week grid rendering', () => {
  it('renders again only the saved cell while a save in a 3-row week completes', async () => {
    storeSession();
    const tasks = ['Design', 'Build', 'Review'];
    let store = [entry('a', 'Design', 3600), entry('b', 'Build', 1800)];
    mockService({
      'GET /orgs/me': { weekStartDay: 1 },
      'GET /time-entries': (url: string) => {
        const from = new URL(url).searchParams.get('from') ?? '';
        return json(store.filter((item) => item.spentDate >= from));
      },
      'PATCH /time-entries/a': () => {
        store = [{ ...store[0]!, hoursSeconds: 7200 }, ...store.slice(1)];
        return json(store[0]);
      },
      'GET /time-entries/timer/current': null,
      'GET /time-entries/recent': [],
      'GET /projects': [{ id: 'p-web', name: 'Website', type: 'tm', billBy: 'tasks' }],
      'GET /tasks': tasks.map((name) => ({ id: name, name, phaseIds: [] })),
      'GET /phases': [],
      'GET /task-assignments': tasks.map((taskId) => ({
        projectId: 'p-web',
        taskId,
        phaseId: null,
        isActive: true,
      })),
    });
    localStorage.setItem('hl_week_activity_view', 'all');
    renderAt('/week', <WeekPage />);
    const grid = await screen.findByRole('table', { name: 'Week timesheet' });
    const cell = () =>
      within(grid).getByRole('button', { name: new RegExp(`^Enter time for Design on ${day},`) });
    const user = userEvent.setup({ delay: null });
    await user.click(cell());
    const field = screen.getByRole('textbox', { name: `Enter time for Design on ${day}` });
    await user.clear(field);
    await user.type(field, '2');

    cellRenders.length = 0;
    await user.keyboard('{Enter}');
    await waitFor(() =>
      expect(cell()).toHaveAccessibleName(`Enter time for Design on ${day}, 2.0 hours`),
    );
    // The row and the footer show the saved figures.
    expect(within(grid).getByRole('row', { name: /^Design/ })).toHaveTextContent(/2\.0$/);
    expect(within(grid).getByRole('row', { name: /^Total/ })).toHaveTextContent(/2\.5$/);

    // The saved cell closed its field, showed itself as saving and then as saved; no other
    // cell of the week, in its row or another, rendered again.
    const saved = `Enter time for Design on ${day}`;
    expect(cellRenders.filter((label) => label !== saved)).toEqual([]);
    expect(cellRenders.filter((label) => label === saved).length).toBeGreaterThanOrEqual(2);
  });
});
