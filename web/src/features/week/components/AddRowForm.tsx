import { useId, useState } from 'react';
import type { Activity } from '../../activities/api/tasks';
import type { Phase } from '../../phases/api/phases';
import { allowedActivities, pickablePhases, type Assignment } from '../../time/rules';
import { groupKey, NO_PHASE, type RowRef } from '../rules';

/**
 * The inline form under a project that adds an activity row, or starts a timer for today
 * on what it picks.
 */
export function AddRowForm({
  projectId,
  projectName,
  phasesApply,
  phases,
  assignments,
  activities,
  taken,
  timerRunning,
  starting,
  onAdd,
  onStart,
  onCancel,
}: {
  projectId: string;
  projectName: string;
  phasesApply: boolean;
  phases: readonly Phase[];
  assignments: readonly Assignment[];
  activities: readonly Activity[];
  /** Activity ids already shown, by phase group key. */
  taken: ReadonlyMap<string, ReadonlySet<string>>;
  timerRunning: boolean;
  starting: boolean;
  onAdd: (row: RowRef) => void;
  onStart: (row: RowRef) => void;
  onCancel: () => void;
}) {
  const id = useId();
  const [phaseId, setPhaseId] = useState('');
  const [taskId, setTaskId] = useState('');
  const phaseChoices = phasesApply ? pickablePhases([...phases]) : [];
  const phaseName = phaseChoices.find((phase) => phase.id === phaseId)?.name ?? null;
  const allowed = allowedActivities(assignments, phaseId, activities, phaseName);
  const used = taken.get(groupKey(projectId, phaseId || null)) ?? new Set<string>();
  const choices = allowed.activities.filter((activity) => !used.has(activity.id));
  const chosen = choices.some((activity) => activity.id === taskId) ? taskId : '';
  const row: RowRef = { projectId, phaseId: phaseId || null, taskId: chosen };

  return (
    <div className="week-add-form" role="group" aria-label={`Add activity row to ${projectName}`}>
      {phasesApply ? (
        <div className="field">
          <label htmlFor={`${id}-phase`}>Phase</label>
          <select
            id={`${id}-phase`}
            value={phaseId}
            onChange={(event) => {
              setPhaseId(event.target.value);
              setTaskId('');
            }}
          >
            <option value="">{NO_PHASE}</option>
            {phaseChoices.map((phase) => (
              <option key={phase.id} value={phase.id}>
                {phase.name}
              </option>
            ))}
          </select>
        </div>
      ) : null}
      <div className="field">
        <label htmlFor={`${id}-activity`}>Activity</label>
        <select
          id={`${id}-activity`}
          value={chosen}
          onChange={(event) => setTaskId(event.target.value)}
        >
          <option value="">Select an activity</option>
          {choices.map((activity) => (
            <option key={activity.id} value={activity.id}>
              {activity.name}
            </option>
          ))}
        </select>
        {!allowed.hasAnyAssignments ? (
          <p className="hint">No activities assigned to this project — showing all.</p>
        ) : allowed.noneAssignedToPhase ? (
          <p className="hint">No activities assigned to this phase.</p>
        ) : null}
      </div>
      <div className="week-add-actions">
        <button
          type="button"
          className="button button-primary"
          disabled={!chosen}
          onClick={() => onAdd(row)}
        >
          Add row
        </button>
        <button
          type="button"
          className="button"
          disabled={!chosen || timerRunning || starting}
          title={timerRunning ? 'A timer is already running' : undefined}
          onClick={() => onStart(row)}
        >
          Start Timer
        </button>
        <button type="button" className="button button-quiet" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
