import { useEffect, useMemo, useState } from 'react';
import { errorMessage } from '../../../lib/api/errors';
import { parseDuration } from '../../../lib/format/duration';
import {
  createFavourite,
  createTimeEntry,
  startTimer,
  type Favourite,
} from '../../time/api/timeEntries';
import { DurationInput } from '../../time/components/DurationInput';
import type { Project } from '../../projects/api/projects';
import { allowedActivities, pickablePhases, workItemsUnder, workItemLabel } from '../../time/rules';
import { useEntryTarget } from '../../time/hooks/useEntryTarget';
import { useSubmissionKey } from '../../time/hooks/useSubmissionKey';
import {
  favouriteFromForm,
  favouriteSaveFailure,
  timerFromForm,
} from '../../time/entryFormActions';
import { DURATION_HINT } from '../../time/timeText';
import type { CompanionData } from '../hooks/useCompanionData';
import { ProjectPicker } from './ProjectPicker';
import { FormError } from '../../../components/FormError';
import { InputField } from '../../../components/InputField';

/** Favourite projects first (in favourite order), the rest by name. */
export function orderProjects(
  projects: readonly Project[],
  favourites: readonly Favourite[],
): Project[] {
  const active = projects.filter((project) => project.active !== false && !project.archivedAt);
  const first: Project[] = [];
  for (const favourite of favourites) {
    const project = active.find((candidate) => candidate.id === favourite.projectId);
    if (project && !first.includes(project)) first.push(project);
  }
  const rest = active
    .filter((project) => !first.includes(project))
    .sort((a, b) => a.name.localeCompare(b.name));
  return [...first, ...rest];
}

export interface EntryFormProps {
  data: CompanionData;
  displayed: readonly Favourite[];
  initialDate: string;
  today: string;
  busy: boolean;
  /** The page's one-action guard. */
  exclusive: (action: () => Promise<void>) => Promise<boolean>;
  onClose: () => void;
  onSaved: () => void;
  onFavouriteSaved: (favourite: Favourite) => void;
}

export function EntryForm({
  data,
  displayed,
  initialDate,
  today,
  busy,
  exclusive,
  onClose,
  onSaved,
  onFavouriteSaved,
}: EntryFormProps) {
  const [date, setDate] = useState(initialDate);
  const target = useEntryTarget();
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
  const [duration, setDuration] = useState('');
  const [notes, setNotes] = useState('');
  const [myWorkKey, setMyWorkKey] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [savingFavourite, setSavingFavourite] = useState(false);

  const projects = useMemo(
    () => orderProjects(data.projects, displayed),
    [data.projects, displayed],
  );
  const listed = useMemo(() => new Set(projects.map((project) => project.id)), [projects]);
  const onlyProject = projects.length === 1 ? projects[0] : undefined;
  const effectiveProjectId = projectId || onlyProject?.id || '';
  const project = projects.find((candidate) => candidate.id === effectiveProjectId) ?? null;

  useEffect(() => {
    if (!projectId && onlyProject) setProjectId(onlyProject.id);
  }, [projectId, onlyProject, setProjectId]);

  const phases = useMemo(
    () => pickablePhases(data.phasesByProject[effectiveProjectId]),
    [data.phasesByProject, effectiveProjectId],
  );
  const phase = phases.find((candidate) => candidate.id === phaseId) ?? null;
  const projectWorkItems = data.workItemsByProject[effectiveProjectId] ?? [];
  const hasWorkItems = projectWorkItems.length > 0;
  const workItems = workItemsUnder(projectWorkItems, phaseId);
  const allowed = allowedActivities(
    data.assignmentsByProject[effectiveProjectId] ?? [],
    phaseId,
    data.activities,
    phase?.name ?? null,
  );
  const myWork = data.myWorkItems.filter((item) => !item.projectId || listed.has(item.projectId));

  const chooseWorkItem = (id: string) =>
    target.chooseWorkItem(id, projectWorkItems, data.activities);

  const chooseMyWork = (key: string) => {
    setMyWorkKey(key);
    const item = myWork.find((candidate) => candidate.key === key);
    if (!item) return;
    if (item.projectId && listed.has(item.projectId)) setProjectId(item.projectId);
    setWorkItemId(item.workItemId ?? '');
    setPhaseId(item.phaseId ?? '');
    setTaskId(item.taskId ?? '');
    setNotes(item.notes ?? '');
    setDuration('');
  };

  const validate = (): string | null => {
    if (!date) return 'Select a date';
    if (!effectiveProjectId) return 'Select a project';
    if (hasWorkItems && !workItemId) return 'Select a work item';
    if (!taskId)
      return hasWorkItems ? 'Selected work item has no associated activity' : 'Select an activity';
    return null;
  };

  const fields = () => ({
    projectId: effectiveProjectId,
    taskId,
    phaseId: phaseId || null,
    workItemId: workItemId || null,
    spentDate: date,
    notes: notes.trim() || null,
  });

  const submission = useSubmissionKey();

  const run = (action: () => Promise<unknown>) =>
    exclusive(async () => {
      setError(null);
      try {
        await action();
        submission.settled();
        onClose();
        onSaved();
      } catch (failure) {
        setError(errorMessage(failure, 'Failed to save'));
      }
    });

  const enterTime = (event: React.FormEvent) => {
    event.preventDefault();
    setNotice(null);
    const invalid = validate();
    if (invalid) return setError(invalid);
    const seconds = parseDuration(duration);
    if (seconds === null) return setError(DURATION_HINT);
    const entry = { ...fields(), hoursSeconds: seconds };
    void run(() => createTimeEntry(entry, submission.keyFor(entry)));
  };

  const startInstead = () => {
    setNotice(null);
    const invalid = validate();
    if (invalid) return setError(invalid);
    void run(() => startTimer(timerFromForm(fields(), today, duration)));
  };

  const saveFavourite = async () => {
    setNotice(null);
    const draft = favouriteFromForm({
      projectId: effectiveProjectId,
      taskId,
      phaseId,
      durationText: duration,
      notes,
      projectName: project?.name,
      phaseName: phase?.name,
      taskName: data.activities.find((activity) => activity.id === taskId)?.name,
    });
    if ('error' in draft) return setError(draft.error);
    setSavingFavourite(true);
    setError(null);
    try {
      const favourite = await createFavourite(draft.favourite);
      setNotice('Saved as favourite.');
      onFavouriteSaved(favourite);
    } catch (failure) {
      setError(favouriteSaveFailure(failure));
    } finally {
      setSavingFavourite(false);
    }
  };

  return (
    <form className="entry-form" aria-label="Add time" onSubmit={enterTime} noValidate>
      {myWork.length > 0 ? (
        <label className="field">
          <span className="field-label">
            My work{data.myWorkReportName ? ` · ${data.myWorkReportName}` : ''}
          </span>
          <select
            value={myWorkKey}
            onChange={(event) => chooseMyWork(event.target.value)}
            disabled={busy}
          >
            <option value="">Choose an item…</option>
            {myWork.map((item) => (
              <option key={item.key} value={item.key}>
                {item.label}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      <InputField
        label="Date"
        type="date"
        value={date}
        onChange={(event) => setDate(event.target.value)}
        disabled={busy}
      />
      <ProjectPicker
        projects={projects}
        value={effectiveProjectId}
        onChange={chooseProject}
        disabled={busy}
      />
      {hasWorkItems ? (
        <label className="field">
          <span className="field-label">Work item</span>
          <select
            value={workItemId}
            onChange={(event) => chooseWorkItem(event.target.value)}
            disabled={busy}
          >
            <option value="">
              {workItems.length === 0
                ? `No work items${phaseId ? ' in this phase' : ''}.`
                : 'Choose a work item…'}
            </option>
            {workItems.map((item) => (
              <option key={item.id} value={item.id}>
                {workItemLabel(item)}
              </option>
            ))}
          </select>
        </label>
      ) : null}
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
            disabled={busy}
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
      <label className="field">
        <span className="field-label">Activity</span>
        <select
          value={taskId}
          onChange={(event) => setTaskId(event.target.value)}
          disabled={busy || !effectiveProjectId}
        >
          <option value="">Choose an activity…</option>
          {allowed.activities.map((activity) => (
            <option key={activity.id} value={activity.id}>
              {activity.name}
            </option>
          ))}
        </select>
      </label>
      {effectiveProjectId && !allowed.hasAnyAssignments ? (
        <p className="hint">No activities assigned — showing all.</p>
      ) : null}
      {effectiveProjectId && allowed.noneAssignedToPhase ? (
        <p className="hint">No activities assigned to this phase.</p>
      ) : null}
      <DurationInput value={duration} onChange={setDuration} disabled={busy} />
      <label className="field">
        <span className="field-label">Notes</span>
        <textarea
          rows={2}
          value={notes}
          placeholder="What did you work on?"
          onChange={(event) => setNotes(event.target.value)}
          disabled={busy}
        />
      </label>
      <FormError message={error} />
      {notice ? (
        <p className="form-notice" role="status">
          {notice}
        </p>
      ) : null}
      <div className="form-actions">
        <button type="submit" className="button button-primary" disabled={busy}>
          {busy ? 'Saving…' : 'Enter time'}
        </button>
        <button
          type="button"
          className="button"
          disabled={busy || savingFavourite || !effectiveProjectId || !taskId}
          onClick={() => void saveFavourite()}
        >
          {savingFavourite ? 'Saving favourite…' : 'Save as favourite'}
        </button>
        <button type="button" className="button" disabled={busy} onClick={startInstead}>
          Start timer instead
        </button>
        <button type="button" className="button button-quiet" onClick={onClose}>
          Cancel
        </button>
      </div>
    </form>
  );
}
