import { useMemo, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { errorMessage } from '../../../lib/api/errors';
import { formatDuration, parseDuration } from '../../../lib/format/duration';
import { Modal } from '../../../components/Modal';
import { FormError } from '../../../components/FormError';
import { Banner } from '../../../components/PageChrome';
import { budgetStatusQuery } from '../../time/api/budgetStatus';
import {
  createFavourite,
  createTimeEntry,
  projectWorkItemsQuery,
  startTimer,
  type Favourite,
  type TimeEntry,
} from '../../time/api/timeEntries';
import { useRecentCombinations } from '../../time/hooks/useRecentCombinations';
import { QuickAddChips } from '../../time/components/QuickAddChips';
import {
  allowedActivities,
  billableStatus,
  buildQuickAddChips,
  pickablePhases,
  workItemsUnder,
  workItemLabel,
  type QuickAddChip,
} from '../../time/rules';
import { useEntryTarget } from '../../time/hooks/useEntryTarget';
import { useSubmissionKey } from '../../time/hooks/useSubmissionKey';
import {
  favouriteFromForm,
  favouriteSaveFailure,
  timerFromForm,
} from '../../time/entryFormActions';
import { DURATION_HINT } from '../../time/timeText';
import type { EntryFormData } from '../hooks/useDayData';
import {
  budgetLineFor,
  budgetLineReadout,
  entryChoiceError,
  projectBudgetNotice,
  resolvePrefill,
  type EntryPrefill,
} from '../rules';

/** The Day view's quick picks: favourite and recent chips, and "Manage favourites". */
export interface QuickAdd {
  favourites: readonly Favourite[];
  onManageFavourites: () => void;
}

const NO_CHIPS: QuickAddChip[] = [];

export interface AddEntryDialogProps {
  data: EntryFormData;
  /** The page's day: the date a new entry starts on. */
  date: string;
  today: string;
  copyOf: TimeEntry | null;
  prefill: EntryPrefill | null;
  features: { workItems: boolean; budgetWarnings: boolean };
  /** Null leaves out the chips and "Manage favourites"; "Save as favourite" stays. */
  quickAdd: QuickAdd | null;
  onClose: () => void;
  onSaved: () => void;
  onFavouriteSaved: () => void;
}

interface Initial {
  date: string;
  projectId: string;
  phaseId: string;
  taskId: string;
  workItemId: string;
  hours: string;
  notes: string;
}

function initialValues(
  data: EntryFormData,
  date: string,
  copyOf: TimeEntry | null,
  prefill: EntryPrefill | null,
): Initial {
  if (copyOf)
    return {
      date: copyOf.spentDate,
      projectId: copyOf.projectId,
      phaseId: copyOf.phaseId ?? '',
      taskId: copyOf.taskId ?? '',
      workItemId: copyOf.workItemId ?? '',
      hours: formatDuration(copyOf.hoursSeconds),
      notes: copyOf.notes ?? '',
    };
  const chosen = prefill
    ? resolvePrefill(
        prefill,
        new Set(data.activeProjects.map((project) => project.id)),
        (id) => (data.phasesByProject[id] ?? []).map((phase) => phase.id),
        (id) => data.assignmentsByProject[id] ?? [],
      )
    : { projectId: '', phaseId: '', taskId: '' };
  return { date, ...chosen, workItemId: '', hours: '', notes: '' };
}

export function AddEntryDialog({
  data,
  date: pageDate,
  today,
  copyOf,
  prefill,
  features,
  quickAdd,
  onClose,
  onSaved,
  onFavouriteSaved,
}: AddEntryDialogProps) {
  const [openedAt] = useState(Date.now);
  const [initial] = useState(() => initialValues(data, pageDate, copyOf, prefill));
  const [date, setDate] = useState(initial.date);
  const target = useEntryTarget(initial);
  const {
    projectId,
    phaseId,
    taskId,
    workItemId,
    setProjectId,
    setPhaseId,
    setTaskId,
    setWorkItemId,
    chooseProject,
  } = target;
  const [hours, setHours] = useState(initial.hours);
  const [notes, setNotes] = useState(initial.notes);
  // A project picked from a chip or a copied entry that the list does not offer.
  const [extraProject, setExtraProject] = useState<{ id: string; name: string } | null>(() =>
    copyOf && !data.activeProjects.some((project) => project.id === copyOf.projectId)
      ? {
          id: copyOf.projectId,
          name: data.projectsById.get(copyOf.projectId)?.name ?? '',
        }
      : null,
  );
  const [saving, setSaving] = useState<'entry' | 'timer' | 'favourite' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  const project =
    data.activeProjects.find((candidate) => candidate.id === projectId) ??
    data.projectsById.get(projectId) ??
    null;
  const phases = useMemo(
    () => pickablePhases(data.phasesByProject[projectId]),
    [data.phasesByProject, projectId],
  );
  const phase = phases.find((candidate) => candidate.id === phaseId) ?? null;

  // A failed load counts as no work items. Each project's list is read once while the
  // dialog is open: choosing a project again reuses the answer this dialog got.
  const workItemsRead = useQuery({
    ...projectWorkItemsQuery(projectId),
    enabled: features.workItems && !!projectId,
    staleTime: (query) => (query.state.dataUpdatedAt >= openedAt ? Infinity : 0),
  });
  const projectWorkItems = features.workItems && projectId ? (workItemsRead.data ?? []) : [];
  const hasWorkItems = projectWorkItems.length > 0;
  const workItems = workItemsUnder(projectWorkItems, phaseId);

  const assignments = data.assignmentsByProject[projectId] ?? [];
  const allowed = allowedActivities(assignments, phaseId, data.activities, phase?.name ?? null);
  const activity = data.activitiesById.get(taskId) ?? null;
  const assignment =
    assignments.find(
      (candidate) =>
        candidate.isActive && candidate.taskId === taskId && (candidate.phaseId ?? '') === phaseId,
    ) ?? null;
  const billable = billableStatus(project, assignment, activity);

  // A budget answer for an earlier choice never shows: the key follows the choice.
  const budgetRead = useQuery({
    ...budgetStatusQuery(projectId, date),
    enabled: features.budgetWarnings && !!projectId && !!date,
  });
  const budget = budgetRead.data ?? null;
  const projectNotice = projectBudgetNotice(budget);
  const line = budgetLineFor(budget, taskId, phaseId);
  const entered = parseDuration(hours) ?? 0;
  const readout = line
    ? budgetLineReadout(line, {
        budgetBy: budget?.budgetBy ?? '',
        overBudgetPct: budget?.overBudgetPct,
        enteredSeconds: entered,
        billable,
      })
    : null;

  const chooseWorkItem = (id: string) =>
    target.chooseWorkItem(id, projectWorkItems, data.activities);

  const pickChip = (chip: QuickAddChip) => {
    if (!data.activeProjects.some((candidate) => candidate.id === chip.projectId))
      setExtraProject({ id: chip.projectId, name: chip.projectName });
    setProjectId(chip.projectId);
    setPhaseId(chip.phaseId ?? '');
    setTaskId(chip.taskId);
    setWorkItemId('');
    setHours(
      chip.source === 'favourite' && chip.defaultDurationSeconds !== null
        ? formatDuration(chip.defaultDurationSeconds)
        : '',
    );
    setNotes(chip.source === 'favourite' ? (chip.notes ?? '') : '');
  };

  const fields = () => ({
    projectId,
    taskId,
    phaseId: phaseId || null,
    workItemId: workItemId || null,
    notes: notes.trim() || null,
  });

  const submission = useSubmissionKey();

  const choiceError = () => entryChoiceError({ date, projectId, hasWorkItems, workItemId, taskId });

  const finish = async (kind: 'entry' | 'timer', action: () => Promise<unknown>) => {
    setSaving(kind);
    setError(null);
    try {
      await action();
      submission.settled();
      onSaved();
      onClose();
    } catch (failure) {
      // Everything typed stays, so the person can try again.
      setError(
        errorMessage(failure, kind === 'entry' ? 'Failed to save' : 'Failed to start timer'),
      );
      setSaving(null);
    }
  };

  const enterTime = (event: React.FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setNotice(null);
    const invalid = choiceError();
    if (invalid) return setError(invalid);
    const seconds = parseDuration(hours);
    if (seconds === null || seconds <= 0) return setError(DURATION_HINT);
    const entry = { ...fields(), spentDate: date, hoursSeconds: seconds };
    void finish('entry', () => createTimeEntry(entry, submission.keyFor(entry)));
  };

  const startInstead = () => {
    if (saving) return;
    setNotice(null);
    const invalid = choiceError();
    if (invalid) return setError(invalid);
    void finish('timer', () => startTimer(timerFromForm(fields(), today, hours)));
  };

  const saveFavourite = async () => {
    setNotice(null);
    const draft = favouriteFromForm({
      projectId,
      taskId,
      phaseId,
      durationText: hours,
      notes,
      projectName: project?.name ?? extraProject?.name,
      phaseName: phase?.name,
      taskName: activity?.name,
    });
    if ('error' in draft) return setError(draft.error);
    setSaving('favourite');
    setError(null);
    try {
      await createFavourite(draft.favourite);
      setNotice('Saved as favourite.');
      onFavouriteSaved();
    } catch (failure) {
      setError(favouriteSaveFailure(failure));
    } finally {
      setSaving(null);
    }
  };

  const timerRunning = data.running !== null;
  const busy = saving !== null;
  const outsideAssigned =
    !!projectId && data.assignedProjectIds !== null && !data.assignedProjectIds.has(projectId);
  const showExtra =
    extraProject !== null && !data.activeProjects.some((item) => item.id === extraProject.id);

  return (
    <Modal title={copyOf ? 'Copy entry' : 'Add entry'} onClose={onClose} size="large">
      <form className="day-dialog-form" onSubmit={enterTime} noValidate>
        {timerRunning ? (
          <p className="hint">A timer is running — you can still log a separate completed entry.</p>
        ) : null}
        {quickAdd ? (
          <DayQuickAdd
            quickAdd={quickAdd}
            onChip={pickChip}
            onSaveFavourite={() => void saveFavourite()}
            canSaveFavourite={!!projectId && !!taskId && !busy}
          />
        ) : (
          <QuickAddChips
            chips={NO_CHIPS}
            onChip={pickChip}
            keysEnabled={false}
            onSaveFavourite={() => void saveFavourite()}
            canSaveFavourite={!!projectId && !!taskId && !busy}
          />
        )}
        <label className="field">
          <span className="field-label">Project</span>
          <select
            value={projectId}
            onChange={(event) => chooseProject(event.target.value)}
            data-autofocus
          >
            <option value="">— select —</option>
            {data.activeProjects.map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {candidate.name}
              </option>
            ))}
            {showExtra ? (
              <option value={extraProject.id}>{extraProject.name || 'Unavailable project'}</option>
            ) : null}
          </select>
        </label>
        {phases.length > 0 ? (
          <label className="field">
            <span className="field-label">Phase</span>
            <select
              value={phaseId}
              onChange={(event) => {
                setPhaseId(event.target.value);
                setWorkItemId('');
                setTaskId('');
              }}
            >
              <option value="">No phase</option>
              {phases.map((candidate) => (
                <option key={candidate.id} value={candidate.id}>
                  {candidate.name}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        {hasWorkItems ? (
          <label className="field">
            <span className="field-label">Work Item</span>
            <select
              value={workItemId}
              disabled={workItems.length === 0}
              onChange={(event) => chooseWorkItem(event.target.value)}
            >
              <option value="">
                {workItems.length === 0
                  ? 'No work items found for this project.'
                  : 'Choose a work item…'}
              </option>
              {workItems.map((item) => (
                <option key={item.id} value={item.id}>
                  {workItemLabel(item)}
                </option>
              ))}
            </select>
          </label>
        ) : (
          <>
            <label className="field">
              <span className="field-label">Activity</span>
              <select
                value={taskId}
                disabled={!projectId}
                onChange={(event) => setTaskId(event.target.value)}
              >
                <option value="">— select —</option>
                {allowed.activities.map((candidate) => (
                  <option key={candidate.id} value={candidate.id}>
                    {candidate.name}
                  </option>
                ))}
              </select>
            </label>
            {projectId && !allowed.hasAnyAssignments ? (
              <p className="hint">No activities assigned to this project — showing all.</p>
            ) : null}
            {projectId && allowed.noneAssignedToPhase ? (
              <p className="hint">No activities assigned to this phase.</p>
            ) : null}
          </>
        )}
        {outsideAssigned ? (
          <Banner variant="warning">
            You are not included in this project. Your role still allows you to add time.
          </Banner>
        ) : null}
        {projectNotice ? (
          <Banner variant={projectNotice.variant}>{projectNotice.text}</Banner>
        ) : null}
        {readout ? (
          <p className={`budget-line budget-${readout.level}`} data-testid="budget-line">
            Available: {readout.available}
            {readout.overBy ? ` → over by ${readout.overBy}` : ''}
            {readout.qualifier ? ` ${readout.qualifier}` : ''}
            {readout.budget ? ` · Budget ${readout.budget}` : ''}
            {readout.spent ? ` · Spent ${readout.spent}` : ''}
          </p>
        ) : null}
        <div className="day-dialog-row">
          <label className="field">
            <span className="field-label">Date</span>
            <input type="date" value={date} onChange={(event) => setDate(event.target.value)} />
          </label>
          <label className="field">
            <span className="field-label">Hours</span>
            <input
              value={hours}
              placeholder="h:mm"
              inputMode="decimal"
              onChange={(event) => setHours(event.target.value)}
            />
          </label>
        </div>
        <label className="field">
          <span className="field-label">Notes</span>
          <textarea
            rows={2}
            value={notes}
            placeholder="What did you work on?"
            onChange={(event) => setNotes(event.target.value)}
          />
        </label>
        {taskId ? (
          <p
            className="hint"
            title="Billable is determined by the project and activity, not set per entry."
          >
            {billable ? 'Billable' : 'Non-billable'}
          </p>
        ) : null}
        <FormError message={error} />
        {notice ? (
          <p className="form-notice" role="status">
            {notice}
          </p>
        ) : null}
        <div className="modal-actions">
          <button type="button" className="button" onClick={onClose}>
            Cancel
          </button>
          {copyOf ? null : (
            <button
              type="button"
              className="button"
              disabled={busy || timerRunning}
              title={timerRunning ? 'A timer is already running' : undefined}
              onClick={startInstead}
            >
              Start Timer
            </button>
          )}
          <button type="submit" className="button button-primary" disabled={busy}>
            {saving === 'entry' ? 'Saving…' : copyOf ? 'Save copy' : 'Enter time'}
          </button>
        </div>
      </form>
    </Modal>
  );
}

/** The chips read recent combinations; a dialog without chips reads none. */
function DayQuickAdd({
  quickAdd,
  onChip,
  onSaveFavourite,
  canSaveFavourite,
}: {
  quickAdd: QuickAdd;
  onChip: (chip: QuickAddChip) => void;
  onSaveFavourite: () => void;
  canSaveFavourite: boolean;
}) {
  const recents = useRecentCombinations();
  const chips = useMemo(
    () => buildQuickAddChips(quickAdd.favourites, recents),
    [quickAdd.favourites, recents],
  );
  return (
    <QuickAddChips
      chips={chips}
      onChip={onChip}
      onSaveFavourite={onSaveFavourite}
      canSaveFavourite={canSaveFavourite}
      onManageFavourites={quickAdd.onManageFavourites}
    />
  );
}
