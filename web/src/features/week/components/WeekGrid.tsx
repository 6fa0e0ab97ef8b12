import {
  Fragment,
  memo,
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  type KeyboardEvent,
  type ReactNode,
} from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import { formatDayLabel } from '../../../lib/format/dates';
import { projectColourClass } from '../../time/rules';
import {
  cellKey,
  formatHours,
  hoursOrDash,
  type Drill,
  type GridRow,
  type ShownProject,
} from '../rules';
import { TimeCell } from './TimeCell';

export interface WeekGridProps {
  projects: readonly ShownProject[];
  dates: readonly string[];
  today: string;
  dayTotals: readonly number[];
  total: number;
  /** Phases apply to at least one shown project. */
  anyPhases: boolean;
  /** Searching or drilled down: all expanded, no add controls. */
  narrowed: boolean;
  /** Searching (not drilled down): matched rows offer the drill-down buttons. */
  searching: boolean;
  collapsed: ReadonlySet<string>;
  onToggle: (key: string) => void;
  rowLabel: (row: GridRow) => string;
  readOnly: boolean;
  pendingCells: ReadonlySet<string>;
  onCommit: (row: GridRow, day: number, seconds: number) => void;
  onInvalid: () => void;
  onDrill: (drill: Drill) => void;
  /** The add-row control or form under a project; null where it has none. */
  addRow: (project: ShownProject) => ReactNode;
}

function Toggle({
  open,
  kind,
  name,
  onToggle,
  disabled,
}: {
  open: boolean;
  kind: 'project' | 'phase';
  name: string;
  onToggle: () => void;
  disabled: boolean;
}) {
  const Icon = open ? ChevronDown : ChevronRight;
  return (
    <button
      type="button"
      className="icon-button week-toggle"
      aria-label={`${open ? 'Collapse' : 'Expand'} ${kind} ${name}`}
      aria-expanded={open}
      disabled={disabled}
      onClick={onToggle}
    >
      <Icon size={16} aria-hidden />
    </button>
  );
}

/** Arrow keys move between the time cells as in a spreadsheet; Tab still walks every control. */
function moveBetweenCells(event: KeyboardEvent<HTMLTableElement>) {
  const from = event.target;
  if (!(from instanceof HTMLElement) || from.dataset.cellDay === undefined) return;
  const day = Number(from.dataset.cellDay);
  const row = from.closest('tr');
  if (!row) return;
  let target: HTMLElement | null | undefined = null;
  if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
    const next = day + (event.key === 'ArrowLeft' ? -1 : 1);
    target = row.querySelector<HTMLElement>(`[data-cell-day="${next}"]`);
  } else if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
    const rows = [...event.currentTarget.querySelectorAll('tr')].filter((candidate) =>
      candidate.querySelector('[data-cell-day]'),
    );
    const next = rows[rows.indexOf(row) + (event.key === 'ArrowUp' ? -1 : 1)];
    target = next?.querySelector<HTMLElement>(`[data-cell-day="${day}"]`);
  } else return;
  if (!target) return;
  event.preventDefault();
  target.focus();
}

// A cell renders again only when its own hours, label or saving state change.
const MemoTimeCell = memo(TimeCell);

interface ActivityRowProps {
  row: GridRow;
  label: string;
  dates: readonly string[];
  dayLabels: readonly string[];
  /** Bit d is set while day d's cell is saving; a number, so that equal states compare equal. */
  savingDays: number;
  phasesApply: boolean;
  /** A search matched this row rather than its whole group, so it offers the drill-downs. */
  drill: boolean;
  projectId: string;
  groupKey: string;
  readOnly: boolean;
  onCommit: (row: GridRow, day: number, seconds: number) => void;
  onInvalid: () => void;
  onDrill: (drill: Drill) => void;
}

/**
 * One activity row. Memoised: a save elsewhere in the week leaves its props unchanged (the
 * page keeps an unchanged row's object and passes stable handlers), so it does not render.
 */
const ActivityRow = memo(function ActivityRow({
  row,
  label,
  dates,
  dayLabels,
  savingDays,
  phasesApply,
  drill,
  projectId,
  groupKey,
  readOnly,
  onCommit,
  onInvalid,
  onDrill,
}: ActivityRowProps) {
  // The cells' handler reads the row of the last render, so it need not change with the row
  // and the row's other cells do not render again when one of them is saved.
  const latest = useRef(row);
  useLayoutEffect(() => {
    latest.current = row;
  });
  const commit = useCallback(
    (day: number, seconds: number) => onCommit(latest.current, day, seconds),
    [onCommit],
  );

  return (
    <tr className="week-activity-row">
      <th scope="row" className={`week-label ${phasesApply ? 'week-indent-2' : 'week-indent-1'}`}>
        <span className="week-label-inner">
          <span>{label}</span>
          {drill && phasesApply ? (
            <button
              type="button"
              className="link-button week-drill"
              onClick={() => onDrill({ kind: 'phase', projectId, groupKey })}
            >
              All activities in phase →
            </button>
          ) : null}
          {drill ? (
            <button
              type="button"
              className="link-button week-drill"
              onClick={() => onDrill({ kind: 'project', projectId })}
            >
              {phasesApply ? 'All phases →' : 'All activities →'}
            </button>
          ) : null}
        </span>
      </th>
      {row.totals.map((seconds, index) => (
        <td key={dates[index] ?? index} className="week-cell-col">
          <MemoTimeCell
            seconds={seconds}
            label={`Enter time for ${label} on ${dayLabels[index]}`}
            pending={(savingDays & (1 << index)) !== 0}
            readOnly={readOnly}
            onCommit={commit}
            onInvalid={onInvalid}
            day={index}
          />
        </td>
      ))}
      <td className="week-sum week-total-col">{hoursOrDash(row.total)}</td>
    </tr>
  );
});

export function WeekGrid(props: WeekGridProps) {
  const { projects, dates, today, narrowed, collapsed, onToggle, pendingCells } = props;
  const dayLabels = useMemo(() => dates.map((date) => formatDayLabel(date)), [dates]);
  const open = (key: string) => narrowed || !collapsed.has(key);
  const savingDays = (row: GridRow) =>
    dates.reduce(
      (mask, date, day) => (pendingCells.has(cellKey(row, date)) ? mask | (1 << day) : mask),
      0,
    );

  return (
    <div className="week-grid-scroll">
      <table className="week-grid" aria-label="Week timesheet" onKeyDown={moveBetweenCells}>
        <thead>
          <tr>
            <th scope="col" className="week-label-col">
              {props.anyPhases ? 'Project / Phase / Activity' : 'Project / Activity'}
            </th>
            {dates.map((date, index) => (
              <th
                key={date}
                scope="col"
                className={date === today ? 'week-day week-today' : 'week-day'}
              >
                {date === today ? `Today · ${dayLabels[index]}` : dayLabels[index]}
              </th>
            ))}
            <th scope="col" className="week-total-col">
              Total
            </th>
          </tr>
        </thead>
        <tbody>
          {projects.map((shown) => {
            const { project } = shown;
            const projectOpen = open(project.id);
            return (
              <Fragment key={project.id}>
                <tr className={`week-project-row ${projectColourClass(project.id)}`}>
                  <th scope="row" className="week-label">
                    <span className="week-label-inner">
                      <Toggle
                        open={projectOpen}
                        kind="project"
                        name={project.name}
                        disabled={narrowed}
                        onToggle={() => onToggle(project.id)}
                      />
                      <span className="project-dot" aria-hidden />
                      <strong>{project.name}</strong>
                      {shown.note ? <span className="week-note">{shown.note}</span> : null}
                    </span>
                  </th>
                  {shown.dayTotals.map((seconds, index) => (
                    <td key={dates[index]} className="week-sum">
                      {hoursOrDash(seconds)}
                    </td>
                  ))}
                  <td className="week-sum week-total-col">{formatHours(shown.total)}</td>
                </tr>
                {projectOpen
                  ? shown.groups.map((group) => {
                      const groupOpen = !shown.phasesApply || open(group.key);
                      const phaseDrill =
                        props.searching && !shown.whole && !group.partial && shown.phasesApply;
                      return (
                        <Fragment key={group.key}>
                          {shown.phasesApply ? (
                            <tr className="week-phase-row">
                              <th scope="row" className="week-label week-indent-1">
                                <span className="week-label-inner">
                                  <Toggle
                                    open={groupOpen}
                                    kind="phase"
                                    name={group.name}
                                    disabled={narrowed}
                                    onToggle={() => onToggle(group.key)}
                                  />
                                  <span>{group.name}</span>
                                  {phaseDrill ? (
                                    <button
                                      type="button"
                                      className="link-button week-drill"
                                      onClick={() =>
                                        props.onDrill({ kind: 'project', projectId: project.id })
                                      }
                                    >
                                      All phases →
                                    </button>
                                  ) : null}
                                </span>
                              </th>
                              {group.dayTotals.map((seconds, index) => (
                                <td key={dates[index]} className="week-sum">
                                  {hoursOrDash(seconds)}
                                </td>
                              ))}
                              <td className="week-sum week-total-col">
                                {formatHours(group.total)}
                              </td>
                            </tr>
                          ) : null}
                          {groupOpen
                            ? group.rows.map((row) => (
                                <ActivityRow
                                  key={row.key}
                                  row={row}
                                  label={props.rowLabel(row)}
                                  dates={dates}
                                  dayLabels={dayLabels}
                                  savingDays={savingDays(row)}
                                  phasesApply={shown.phasesApply}
                                  drill={props.searching && group.partial}
                                  projectId={project.id}
                                  groupKey={group.key}
                                  readOnly={props.readOnly}
                                  onCommit={props.onCommit}
                                  onInvalid={props.onInvalid}
                                  onDrill={props.onDrill}
                                />
                              ))
                            : null}
                        </Fragment>
                      );
                    })
                  : null}
                {!narrowed && !shown.entryOnly ? (
                  <tr className="week-add-row">
                    <td colSpan={dates.length + 2}>{props.addRow(shown)}</td>
                  </tr>
                ) : null}
              </Fragment>
            );
          })}
        </tbody>
        <tfoot>
          <tr className="week-total-row">
            <th scope="row" className="week-label">
              Total
            </th>
            {props.dayTotals.map((seconds, index) => (
              <td key={dates[index]} className="week-sum">
                {hoursOrDash(seconds)}
              </td>
            ))}
            <td className="week-sum week-total-col">{formatHours(props.total)}</td>
          </tr>
        </tfoot>
      </table>
    </div>
  );
}
