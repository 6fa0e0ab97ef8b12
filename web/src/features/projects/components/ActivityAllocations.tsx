import { useRef, useState, type FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FormError } from '../../../components/FormError';
import { useConfirmedRemoval } from '../../../components/useConfirmedRemoval';
import { errorMessage } from '../../../lib/api/errors';
import { useAllocationCard } from '../hooks/useAllocationCard';
import {
  AllocationEditRow,
  AllocationRowActions,
  allocationBudgetText,
  rateText,
} from './AllocationRows';
import { addTaskAssignment } from '../../activities/api/addTaskAssignment';
import {
  projectTaskAssignmentsQuery,
  type TaskAssignment,
} from '../../activities/api/projectTaskAssignments';
import { removeTaskAssignment } from '../../activities/api/removeTaskAssignment';
import { updateTaskAssignment } from '../../activities/api/updateTaskAssignment';
import { activeTasksQuery } from '../../activities/api/tasks';
import { byOrder, projectPhasesQuery } from '../../phases/api/projectPhases';
import type { ProjectDetail } from '../api/projects';
import {
  amountText,
  isHoursBudget,
  isTaskBudget,
  isValidAmount,
  scaledAmount,
  toMinor,
} from '../rules';

/** The typed values of an allocation row being edited. */
interface RowDraft {
  id: string;
  taskId: string;
  phaseId: string;
  billable: boolean;
  rate: string;
  budget: string;
}

export function ActivityAllocations({
  project,
  phasesOn,
  budgetsOn,
}: {
  project: ProjectDetail;
  phasesOn: boolean;
  budgetsOn: boolean;
}) {
  const queryClient = useQueryClient();
  const assignmentsRead = useQuery(projectTaskAssignmentsQuery(project.id));
  const phasesRead = useQuery(projectPhasesQuery(project.id));
  const tasksRead = useQuery(activeTasksQuery);
  const [phaseId, setPhaseId] = useState('');
  const [taskId, setTaskId] = useState('');
  const [rate, setRate] = useState('');
  const [budget, setBudget] = useState('');
  const [billable, setBillable] = useState(true);
  const heading = useRef<HTMLHeadingElement>(null);

  const phases = byOrder(phasesRead.data ?? []);
  const offerPhases = phasesOn || phases.length > 0;
  const budgetBy = project.budgetBy ?? 'none';
  const showBudget = budgetsOn && isTaskBudget(budgetBy);
  const currency = project.effectiveCurrency?.toUpperCase() || 'currency';
  const tasks = (tasksRead.data ?? []).filter((task) => !task.archivedAt);
  const assignments = assignmentsRead.data ?? [];
  const chosenPhase = offerPhases && phaseId ? phaseId : null;
  const taken = new Set(
    assignments.filter((row) => (row.phaseId ?? null) === chosenPhase).map((row) => row.taskId),
  );
  const budgetDivisor = isHoursBudget(budgetBy) ? 3600 : 100;
  const budgetText = (amount: number | null) => allocationBudgetText(amount, budgetBy);
  const taskName = (id: string) => tasksRead.data?.find((task) => task.id === id)?.name ?? id;
  const phaseName = (id: string | null) =>
    id ? (phases.find((phase) => phase.id === id)?.name ?? '—') : 'No phase';
  const reload = () => queryClient.invalidateQueries({ queryKey: ['task-assignments'] });
  const { error, setError, busy, run, editing, setEditing, startEdit, cancelEdit, saveEdit } =
    useAllocationCard<RowDraft>(reload);
  const removal = useConfirmedRemoval<TaskAssignment>({
    title: (row) => `Remove ${taskName(row.taskId)}?`,
    body: 'This activity allocation will be removed from the project. Existing time entries are retained.',
    confirmLabel: 'Remove activity',
    fallback: 'Failed to remove allocation',
    remove: (row) => removeTaskAssignment(row.id).then(reload),
    setError,
    focusAfter: heading,
  });

  const add = async (event: FormEvent) => {
    event.preventDefault();
    if (!taskId) return setError('Activity is required');
    if (taken.has(taskId))
      return setError('This activity has already been added to the selected phase.');
    if (!isValidAmount(rate)) return setError('Enter a valid hourly rate.');
    const done = await run(
      () =>
        addTaskAssignment(project.id, {
          task_id: taskId,
          phase_id: chosenPhase,
          billable,
          hourly_rate_minor: toMinor(rate),
          ...(budgetsOn
            ? { budget_amount: scaledAmount(budget, isHoursBudget(budgetBy) ? 3600 : 100) }
            : {}),
        }),
      'Failed to add activity',
    );
    if (done) {
      setTaskId('');
      setRate('');
      setBudget('');
    }
  };

  const editRow = (row: TaskAssignment) =>
    startEdit({
      id: row.id,
      taskId: row.taskId,
      phaseId: row.phaseId ?? '',
      billable: row.billable,
      rate: amountText(row.hourlyRateMinor, 100),
      budget: amountText(row.budgetAmount, budgetDivisor),
    });

  const saveRow = async (draft: RowDraft) => {
    const phase = offerPhases && draft.phaseId ? draft.phaseId : null;
    const clash = assignments.some(
      (row) =>
        row.id !== draft.id && row.taskId === draft.taskId && (row.phaseId ?? null) === phase,
    );
    if (clash) return setError('This activity has already been added to the selected phase.');
    if (!isValidAmount(draft.rate)) return setError('Enter a valid hourly rate.');
    if (showBudget && !isValidAmount(draft.budget)) return setError('Enter a valid budget.');
    await saveEdit(() =>
      updateTaskAssignment(draft.id, {
        ...(offerPhases ? { phase_id: phase } : {}),
        billable: draft.billable,
        hourly_rate_minor: toMinor(draft.rate),
        ...(budgetsOn ? { budget_amount: scaledAmount(draft.budget, budgetDivisor) } : {}),
      }),
    );
  };

  return (
    <section className="card" id="task-type-allocation" aria-labelledby="activities-heading">
      <h2 id="activities-heading" ref={heading} tabIndex={-1}>
        Activities
      </h2>
      {showBudget ? (
        <p className="hint">This project budgets by activity — set each activity’s budget here.</p>
      ) : null}
      {assignmentsRead.isError ? (
        <FormError
          message={errorMessage(assignmentsRead.error, 'Failed to load activity allocations')}
        />
      ) : null}
      <form className="wizard-add-row" onSubmit={(event) => void add(event)}>
        {offerPhases ? (
          <label className="field">
            <span className="field-label">Phase</span>
            <select
              value={phaseId}
              onChange={(event) => {
                setPhaseId(event.target.value);
                setTaskId('');
              }}
            >
              <option value="">No phase</option>
              {phases.map((phase) => (
                <option key={phase.id} value={phase.id}>
                  {phase.name}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        <label className="field">
          <span className="field-label">Activity</span>
          <select value={taskId} onChange={(event) => setTaskId(event.target.value)}>
            <option value="">— select —</option>
            {tasks.map((task) => (
              <option key={task.id} value={task.id} disabled={taken.has(task.id)}>
                {task.name}
                {taken.has(task.id) ? ' (already added)' : ''}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="field-label">Hourly rate ({currency})</span>
          <input
            type="number"
            min={0}
            step={0.01}
            value={rate}
            onChange={(event) => setRate(event.target.value)}
          />
        </label>
        {showBudget ? (
          <label className="field">
            <span className="field-label">
              Budget ({isHoursBudget(budgetBy) ? 'hours' : currency})
            </span>
            <input
              type="number"
              min={0}
              value={budget}
              onChange={(event) => setBudget(event.target.value)}
            />
          </label>
        ) : null}
        <label className="field-check">
          <input
            type="checkbox"
            checked={billable}
            onChange={(event) => setBillable(event.target.checked)}
          />
          Billable
        </label>
        <button type="submit" className="button" disabled={busy}>
          + Add activity
        </button>
      </form>
      <FormError message={error} />
      {assignments.length === 0 ? (
        <p className="hint">No activities added yet.</p>
      ) : (
        <div className="table-scroll">
          <table className="data-table" aria-label="Activity allocations">
            <thead>
              <tr>
                <th scope="col">Activity</th>
                {offerPhases ? <th scope="col">Phase</th> : null}
                <th scope="col">Billable</th>
                <th scope="col">Hourly rate</th>
                {showBudget ? <th scope="col">Budget</th> : null}
                <th scope="col">Actions</th>
              </tr>
            </thead>
            <tbody>
              {assignments.map((row) =>
                editing?.id === row.id ? (
                  <EditRow
                    key={row.id}
                    draft={editing}
                    name={taskName(row.taskId)}
                    phases={offerPhases ? phases : null}
                    showBudget={showBudget}
                    busy={busy}
                    onChange={setEditing}
                    onSave={() => void saveRow(editing)}
                    onCancel={cancelEdit}
                  />
                ) : (
                  <tr key={row.id}>
                    <td>{taskName(row.taskId)}</td>
                    {offerPhases ? <td>{phaseName(row.phaseId)}</td> : null}
                    <td>{row.billable ? 'Yes' : 'No'}</td>
                    <td>{rateText(row.hourlyRateMinor)}</td>
                    {showBudget ? <td>{budgetText(row.budgetAmount)}</td> : null}
                    <AllocationRowActions
                      name={taskName(row.taskId)}
                      busy={busy}
                      onEdit={() => editRow(row)}
                      onRemove={() => removal.ask(row)}
                    />
                  </tr>
                ),
              )}
            </tbody>
          </table>
        </div>
      )}
      {removal.dialog}
    </section>
  );
}

function EditRow({
  draft,
  name,
  phases,
  showBudget,
  busy,
  onChange,
  onSave,
  onCancel,
}: {
  draft: RowDraft;
  name: string;
  phases: { id: string; name: string }[] | null;
  showBudget: boolean;
  busy: boolean;
  onChange: (next: RowDraft) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  return (
    <AllocationEditRow busy={busy} onSave={onSave} onCancel={onCancel}>
      <td>{name}</td>
      {phases ? (
        <td>
          <select
            aria-label={`Phase of ${name}`}
            value={draft.phaseId}
            onChange={(event) => onChange({ ...draft, phaseId: event.target.value })}
          >
            <option value="">No phase</option>
            {phases.map((phase) => (
              <option key={phase.id} value={phase.id}>
                {phase.name}
              </option>
            ))}
          </select>
        </td>
      ) : null}
      <td>
        <input
          type="checkbox"
          aria-label={`${name} is billable`}
          checked={draft.billable}
          onChange={(event) => onChange({ ...draft, billable: event.target.checked })}
        />
      </td>
      <td>
        <input
          type="number"
          min={0}
          step={0.01}
          aria-label={`Hourly rate of ${name}`}
          value={draft.rate}
          onChange={(event) => onChange({ ...draft, rate: event.target.value })}
        />
      </td>
      {showBudget ? (
        <td>
          <input
            type="number"
            min={0}
            aria-label={`Budget of ${name}`}
            value={draft.budget}
            onChange={(event) => onChange({ ...draft, budget: event.target.value })}
          />
        </td>
      ) : null}
    </AllocationEditRow>
  );
}
