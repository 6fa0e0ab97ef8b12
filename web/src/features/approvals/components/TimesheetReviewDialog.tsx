import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { Modal } from '../../../components/Modal';
import { Banner } from '../../../components/PageChrome';
import { errorMessage } from '../../../lib/api/errors';
import { addDays, formatDayLabel } from '../../../lib/format/dates';
import { formatDuration } from '../../../lib/format/duration';
import type { TimeEntry } from '../../time/api/timeEntries';
import type { Approval } from '../api/approvals';
import type { ReviewData } from '../hooks/useReviewData';
import {
  chronological,
  formatPercent,
  hoursByProject,
  summariseWeek,
  treatmentOf,
  type WeekSummary,
} from '../rules';
import { StatusBadge } from './StatusBadge';
import '../../../components/records.css';
import './approvals.css';

export type Decision = 'approve' | 'reject';

export interface TimesheetReviewDialogProps {
  approval: Approval;
  member: { name: string } | null;
  data: ReviewData | null;
  loading: boolean;
  loadError: string | null;
  /** The name of the next week's person, shown on the read-only "Next timesheet". */
  nextLabel?: string | null;
  /** Sends the decision; the dialog shows the outcome. Absent on read-only hosts. */
  onDecide?: (decision: Decision, note: string) => Promise<Approval>;
  onNext?: () => void;
  onClose: () => void;
  readOnly?: boolean;
}

const UNAVAILABLE_PROJECT = 'Archived or unavailable project';
const hours = (seconds: number) => formatDuration(Math.max(0, seconds));

/** One person's week against their targets, every entry, and the approve or reject decision. */
export function TimesheetReviewDialog({
  approval,
  member,
  data,
  loading,
  loadError,
  nextLabel,
  onDecide,
  onNext,
  onClose,
  readOnly = false,
}: TimesheetReviewDialogProps) {
  const name = member?.name || 'Unknown member';
  const weekStart = approval.weekStart.slice(0, 10);
  const [note, setNote] = useState(approval.note ?? '');
  const [deciding, setDeciding] = useState<Decision | null>(null);
  const [decided, setDecided] = useState<{ decision: Decision; note: string } | null>(null);
  const [decisionError, setDecisionError] = useState<string | null>(null);
  const noteId = useId();
  const hintId = useId();
  const closeRef = useRef<HTMLButtonElement>(null);
  const nextRef = useRef<HTMLButtonElement>(null);

  // The decision buttons leave once a decision is made; focus moves on to what comes next
  // so the keyboard stays inside the dialog.
  useEffect(() => {
    if (decided) (nextRef.current ?? closeRef.current)?.focus();
  }, [decided]);

  const close = () => {
    if (deciding === null) onClose();
  };

  const decide = async (decision: Decision) => {
    if (!onDecide || deciding) return;
    setDeciding(decision);
    setDecisionError(null);
    try {
      await onDecide(decision, note);
      setDecided({ decision, note });
    } catch (error) {
      setDecisionError(errorMessage(error, `Failed to ${decision} timesheet`));
    } finally {
      setDeciding(null);
    }
  };

  const summary = useMemo(
    () => (data ? summariseWeek(data.entries, data.targets, weekStart) : null),
    [data, weekStart],
  );
  const editable = !readOnly && onDecide !== undefined;
  const unavailable = loading || data === null || deciding !== null;

  return (
    <Modal
      title={`Timesheet — ${name}`}
      onClose={close}
      onEscape={() => deciding === null}
      size="large"
      className="review-dialog"
    >
      <button
        type="button"
        className="button button-quiet review-close"
        aria-label="Close timesheet"
        disabled={deciding !== null}
        onClick={close}
      >
        ×
      </button>
      <p className="review-week">
        {formatDayLabel(weekStart)} – {formatDayLabel(addDays(weekStart, 6))}
        {' · '}
        <StatusBadge status={approval.status} />
      </p>

      {loadError ? <Banner variant="danger">{loadError}</Banner> : null}
      {decisionError ? <Banner variant="danger">{decisionError}</Banner> : null}
      {decided ? (
        <Banner variant={decided.decision === 'approve' ? 'success' : 'info'}>
          Timesheet {decided.decision === 'approve' ? 'approved' : 'rejected'}.
          {decided.note.trim() !== '' ? ` Your note will be shown to ${name}.` : null}
        </Banner>
      ) : null}

      {loading ? (
        <div
          className="review-skeleton"
          aria-busy="true"
          role="status"
          aria-label="Loading timesheet"
        >
          {Array.from({ length: 7 * 5 }, (_, cell) => (
            <span key={cell} className="review-skeleton-cell" />
          ))}
        </div>
      ) : data && summary ? (
        <ReviewBody data={data} summary={summary} />
      ) : null}

      {editable ? (
        <div className="field review-note">
          <label htmlFor={noteId}>Note to {name} (optional)</label>
          <textarea
            id={noteId}
            value={note}
            placeholder="Add context, thanks, or changes needed…"
            aria-describedby={hintId}
            disabled={deciding !== null || decided !== null}
            onChange={(event) => setNote(event.target.value)}
          />
          <p id={hintId} className="hint">
            The note is shown with this week’s approval status.
          </p>
        </div>
      ) : approval.note ? (
        <div className="review-note">
          <h3>Approval note</h3>
          <p>{approval.note}</p>
        </div>
      ) : null}

      <div className="modal-actions">
        <button
          ref={closeRef}
          type="button"
          className="button"
          disabled={deciding !== null}
          onClick={close}
        >
          Close
        </button>
        {!editable && onNext ? (
          <button type="button" className="button" onClick={onNext}>
            Next timesheet{nextLabel ? ` — ${nextLabel}` : ''}
          </button>
        ) : null}
        {editable && decided === null ? (
          <>
            {approval.status !== 'rejected' ? (
              <button
                type="button"
                className="button button-danger"
                disabled={unavailable}
                onClick={() => void decide('reject')}
              >
                {deciding === 'reject' ? 'Rejecting…' : 'Reject'}
              </button>
            ) : null}
            {approval.status !== 'approved' ? (
              <button
                type="button"
                className="button button-primary"
                disabled={unavailable}
                onClick={() => void decide('approve')}
              >
                {deciding === 'approve' ? 'Approving…' : 'Approve'}
              </button>
            ) : null}
          </>
        ) : null}
        {editable && decided !== null && onNext ? (
          <button ref={nextRef} type="button" className="button button-primary" onClick={onNext}>
            Next timesheet
          </button>
        ) : null}
      </div>
    </Modal>
  );
}

function ReviewBody({ data, summary }: { data: ReviewData; summary: WeekSummary }) {
  const names = useMemo(
    () => ({
      projects: new Map(data.projects.map((project) => [project.id, project.name])),
      activities: new Map(data.activities.map((activity) => [activity.id, activity.name])),
      phases: new Map(data.phases.map((phase) => [phase.id, phase.name])),
    }),
    [data.projects, data.activities, data.phases],
  );
  const byProject = useMemo(() => hoursByProject(data.entries), [data.entries]);
  const entries = useMemo(() => chronological(data.entries), [data.entries]);
  const targetReduced = summary.leave > 0 && summary.adjustedTotal !== summary.configuredTotal;
  const projectsHeading = useId();
  const entriesHeading = useId();

  return (
    <>
      <section aria-label="Week summary" className="review-cards">
        <SummaryCard
          title="Worked toward target"
          value={hours(summary.worked)}
          detail={`${hours(summary.adjustedTotal)} adjusted target · ${formatPercent(summary.workedToTarget, 'No target')}`}
        />
        <SummaryCard
          title="Billable hours"
          value={hours(summary.billable)}
          detail={`${hours(summary.adjustedBillable)} adjusted target · ${formatPercent(summary.billableToTarget, 'No target')}`}
        />
        <SummaryCard
          title="Billable mix"
          value={formatPercent(summary.billableMix, '—')}
          detail="of worked, paid hours"
        />
        <SummaryCard
          title="Paid hours"
          value={hours(summary.paid)}
          detail={`${hours(summary.unpaid)} unpaid excluded`}
        />
        <SummaryCard
          title="Invoiced hours"
          value={hours(summary.invoiced)}
          detail={`of ${hours(summary.billable)} billable`}
        />
        <SummaryCard
          title="Leave / excluded"
          value={hours(summary.leave)}
          detail={`${hours(summary.paidLeave)} paid · ${hours(summary.unpaidLeave)} unpaid`}
        />
      </section>

      {targetReduced ? (
        <Banner variant="info">
          Leave is excluded from worked and billable hours. It reduced the total target from{' '}
          {hours(summary.configuredTotal)} to {hours(summary.adjustedTotal)} and preserved the
          configured billable percentage.
        </Banner>
      ) : null}

      <h3 id={projectsHeading} className="review-heading">
        Hours by project
      </h3>
      {byProject.length === 0 ? (
        <p className="review-empty">No project hours recorded.</p>
      ) : (
        <div className="table-scroll">
          <table className="data-table review-table" aria-labelledby={projectsHeading}>
            <thead>
              <tr>
                <th scope="col">Project</th>
                <th scope="col">Recorded</th>
                <th scope="col">Worked</th>
                <th scope="col">Billable</th>
                <th scope="col">Billable %</th>
                <th scope="col">Invoiced</th>
              </tr>
            </thead>
            <tbody>
              {byProject.map((row) => (
                <tr key={row.projectId}>
                  <th scope="row">{names.projects.get(row.projectId) ?? UNAVAILABLE_PROJECT}</th>
                  <td>{hours(row.recorded)}</td>
                  <td>{hours(row.worked)}</td>
                  <td>{hours(row.billable)}</td>
                  <td>{formatPercent(row.billableMix, '—')}</td>
                  <td>{hours(row.invoiced)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      <h3 id={entriesHeading} className="review-heading">
        Entries — chronological
      </h3>
      {entries.length === 0 ? (
        <div className="empty-state review-empty">
          <h4>No time entries</h4>
          <p>This submitted week contains no time entries.</p>
        </div>
      ) : (
        <div className="table-scroll">
          <table className="data-table review-table" aria-labelledby={entriesHeading}>
            <thead>
              <tr>
                <th scope="col">Date / time</th>
                <th scope="col">Project</th>
                <th scope="col">Activity</th>
                <th scope="col">Notes</th>
                <th scope="col">Treatment</th>
                <th scope="col">Hours</th>
              </tr>
            </thead>
            <tbody>
              {entries.map((entry) => (
                <EntryRow key={entry.id} entry={entry} names={names} />
              ))}
            </tbody>
          </table>
        </div>
      )}
    </>
  );
}

function SummaryCard({ title, value, detail }: { title: string; value: string; detail: string }) {
  return (
    <div className="review-card">
      <h3>{title}</h3>
      <p className="review-card-value">{value}</p>
      <p className="review-card-detail">{detail}</p>
    </div>
  );
}

function clock(time: string | null | undefined): string | null {
  return time ? time.slice(0, 5) : null;
}

function EntryRow({
  entry,
  names,
}: {
  entry: TimeEntry;
  names: {
    projects: Map<string, string>;
    activities: Map<string, string>;
    phases: Map<string, string>;
  };
}) {
  const start = clock(entry.startedTime);
  const end = clock(entry.endedTime);
  const activity = (entry.taskId && names.activities.get(entry.taskId)) || 'Unknown activity';
  const phase = entry.phaseId ? names.phases.get(entry.phaseId) : undefined;
  return (
    <tr>
      <td>
        {formatDayLabel(String(entry.spentDate).slice(0, 10))}
        {start || end ? (
          <span className="review-sub">
            {start ?? '—'}–{end ?? '—'}
          </span>
        ) : null}
      </td>
      <td>
        {names.projects.get(entry.projectId) ?? UNAVAILABLE_PROJECT}
        {phase ? <span className="review-sub">{phase}</span> : null}
      </td>
      <td>{entry.workItemName ? `${entry.workItemName} — ${activity}` : activity}</td>
      <td className="review-notes">{entry.notes?.trim() ? entry.notes : '—'}</td>
      <td>
        <span className="review-badges">
          {treatmentOf(entry).map((badge) => (
            <span key={badge} className="badge">
              {badge}
            </span>
          ))}
        </span>
      </td>
      <td className="review-hours">{hours(entry.hoursSeconds)}</td>
    </tr>
  );
}
