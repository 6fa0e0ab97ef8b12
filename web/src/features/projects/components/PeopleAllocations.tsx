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
import { addUserAssignment } from '../api/addUserAssignment';
import { activeMembersQuery } from '../api/members';
import type { ProjectDetail } from '../api/projects';
import { removeUserAssignment } from '../api/removeUserAssignment';
import { updateUserAssignment } from '../api/updateUserAssignment';
import {
  userAssignmentsKey,
  userAssignmentsQuery,
  type UserAssignment,
} from '../api/userAssignments';
import { amountText, isHoursBudget, isValidAmount, scaledAmount, toMinor } from '../rules';

/** The typed values of a people allocation row being edited. */
interface RowDraft {
  id: string;
  pm: boolean;
  defaults: boolean;
  rate: string;
  cost: string;
  budget: string;
}

const defaultRatesTitle = (kind: 'hourly' | 'cost') =>
  `This person is using their default rates. Clear “Default rates” to enter a project-specific ${kind} rate.`;

export function PeopleAllocations({
  project,
  budgetsOn,
  canSeeCost,
}: {
  project: ProjectDetail;
  budgetsOn: boolean;
  canSeeCost: boolean;
}) {
  const queryClient = useQueryClient();
  const assignmentsRead = useQuery(userAssignmentsQuery(project.id));
  const membersRead = useQuery(activeMembersQuery);
  const [userId, setUserId] = useState('');
  const [pm, setPm] = useState(false);
  const [defaults, setDefaults] = useState(true);
  const [rate, setRate] = useState('');
  const [cost, setCost] = useState('');
  const [budget, setBudget] = useState('');
  const heading = useRef<HTMLHeadingElement>(null);

  const assignments = assignmentsRead.data ?? [];
  const allocated = new Set(assignments.map((row) => row.userId));
  const members = membersRead.data ?? [];
  const candidates = members.filter(
    (member) => (member.status ?? 'active') === 'active' && !allocated.has(member.id),
  );
  const nameOf = (id: string) => members.find((member) => member.id === id)?.name ?? id;
  const currency = project.effectiveCurrency?.toUpperCase() || 'currency';
  const budgetBy = project.budgetBy ?? 'none';
  const reload = () => queryClient.invalidateQueries({ queryKey: userAssignmentsKey(project.id) });
  const { error, setError, busy, run, editing, setEditing, startEdit, cancelEdit, saveEdit } =
    useAllocationCard<RowDraft>(reload);
  const removal = useConfirmedRemoval<UserAssignment>({
    title: (row) => `Remove ${nameOf(row.userId)}?`,
    body: 'This person will lose access to this project. Existing time and allocation history are retained.',
    confirmLabel: 'Remove person',
    fallback: 'Failed to remove person',
    remove: (row) => removeUserAssignment(row.id).then(reload),
    setError,
    focusAfter: heading,
  });

  const add = async (event: FormEvent) => {
    event.preventDefault();
    if (!userId) return setError('Select a person');
    if (!defaults && (!isValidAmount(rate) || !isValidAmount(cost)))
      return setError('Enter a valid rate.');
    const done = await run(
      () =>
        addUserAssignment(project.id, {
          user_id: userId,
          is_project_manager: pm,
          use_default_rates: defaults,
          hourly_rate_minor: defaults ? null : toMinor(rate),
          cost_rate_minor: defaults || !canSeeCost ? null : toMinor(cost),
          budget_amount: budgetsOn
            ? scaledAmount(budget, isHoursBudget(budgetBy) ? 3600 : 100)
            : null,
        }),
      'Failed to allocate person',
    );
    if (done) {
      setUserId('');
      setPm(false);
      setDefaults(true);
      setRate('');
      setCost('');
      setBudget('');
    }
  };

  const budgetDivisor = isHoursBudget(budgetBy) ? 3600 : 100;

  const editRow = (row: UserAssignment) =>
    startEdit({
      id: row.id,
      pm: row.isProjectManager,
      defaults: row.useDefaultRates,
      rate: amountText(row.hourlyRateMinor, 100),
      cost: amountText(row.costRateMinor, 100),
      budget: amountText(row.budgetAmount, budgetDivisor),
    });

  const saveRow = async (draft: RowDraft) => {
    if (!draft.defaults && (!isValidAmount(draft.rate) || !isValidAmount(draft.cost)))
      return setError('Enter a valid rate.');
    if (budgetsOn && !isValidAmount(draft.budget)) return setError('Enter a valid budget.');
    await saveEdit(() =>
      updateUserAssignment(draft.id, {
        is_project_manager: draft.pm,
        use_default_rates: draft.defaults,
        hourly_rate_minor: draft.defaults ? null : toMinor(draft.rate),
        ...(budgetsOn ? { budget_amount: scaledAmount(draft.budget, budgetDivisor) } : {}),
        ...(canSeeCost ? { cost_rate_minor: draft.defaults ? null : toMinor(draft.cost) } : {}),
      }),
    );
  };

  const budgetText = (amount: number | null) => allocationBudgetText(amount, budgetBy);

  return (
    <section className="card" id="people-allocation" aria-labelledby="people-heading">
      <h2 id="people-heading" ref={heading} tabIndex={-1}>
        People allocation
      </h2>
      {assignmentsRead.isError ? (
        <FormError
          message={errorMessage(assignmentsRead.error, 'Failed to load people allocations')}
        />
      ) : null}
      <form className="wizard-add-row" onSubmit={(event) => void add(event)}>
        <label className="field">
          <span className="field-label">Person</span>
          <select value={userId} onChange={(event) => setUserId(event.target.value)}>
            <option value="">— select —</option>
            {candidates.map((member) => (
              <option key={member.id} value={member.id}>
                {member.name}
              </option>
            ))}
          </select>
        </label>
        <label className="field-check">
          <input type="checkbox" checked={pm} onChange={(event) => setPm(event.target.checked)} />
          Project manager
        </label>
        <label className="field-check">
          <input
            type="checkbox"
            checked={defaults}
            onChange={(event) => setDefaults(event.target.checked)}
          />
          Use default rates
        </label>
        {!defaults ? (
          <label className="field">
            <span className="field-label">Hourly rate ({currency})</span>
            <input
              type="number"
              min={0}
              value={rate}
              onChange={(event) => setRate(event.target.value)}
            />
          </label>
        ) : null}
        {!defaults && canSeeCost ? (
          <label className="field">
            <span className="field-label">Cost rate ({currency})</span>
            <input
              type="number"
              min={0}
              value={cost}
              onChange={(event) => setCost(event.target.value)}
            />
          </label>
        ) : null}
        {budgetsOn ? (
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
        <button type="submit" className="button" disabled={busy}>
          + Allocate person
        </button>
      </form>
      <FormError message={error} />
      {assignments.length === 0 ? null : (
        <div className="table-scroll">
          <table className="data-table" aria-label="People allocations">
            <thead>
              <tr>
                <th scope="col">Person</th>
                <th scope="col">PM</th>
                <th scope="col">Default rates</th>
                <th scope="col">Hourly rate</th>
                {canSeeCost ? <th scope="col">Cost rate</th> : null}
                <th scope="col">Budget</th>
                <th scope="col">Actions</th>
              </tr>
            </thead>
            <tbody>
              {assignments.map((row) =>
                editing?.id === row.id ? (
                  <EditRow
                    key={row.id}
                    draft={editing}
                    name={nameOf(row.userId)}
                    currency={currency}
                    canSeeCost={canSeeCost}
                    budgetsOn={budgetsOn}
                    busy={busy}
                    onChange={setEditing}
                    onSave={() => void saveRow(editing)}
                    onCancel={cancelEdit}
                  />
                ) : (
                  <tr key={row.id}>
                    <td>{nameOf(row.userId)}</td>
                    <td>
                      <input
                        type="checkbox"
                        aria-label={`${nameOf(row.userId)} is project manager`}
                        checked={row.isProjectManager}
                        disabled={busy}
                        onChange={(event) =>
                          void run(
                            () =>
                              updateUserAssignment(row.id, {
                                is_project_manager: event.target.checked,
                              }),
                            'Failed to allocate person',
                          )
                        }
                      />
                    </td>
                    <td>{row.useDefaultRates ? 'Yes' : 'No'}</td>
                    <td>{rateText(row.hourlyRateMinor)}</td>
                    {canSeeCost ? <td>{rateText(row.costRateMinor)}</td> : null}
                    <td>{budgetText(row.budgetAmount)}</td>
                    <AllocationRowActions
                      name={nameOf(row.userId)}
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
  currency,
  canSeeCost,
  budgetsOn,
  busy,
  onChange,
  onSave,
  onCancel,
}: {
  draft: RowDraft;
  name: string;
  currency: string;
  canSeeCost: boolean;
  budgetsOn: boolean;
  busy: boolean;
  onChange: (next: RowDraft) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  return (
    <AllocationEditRow busy={busy} onSave={onSave} onCancel={onCancel}>
      <td>{name}</td>
      <td>
        <input
          type="checkbox"
          aria-label={`${name} is project manager`}
          checked={draft.pm}
          onChange={(event) => onChange({ ...draft, pm: event.target.checked })}
        />
      </td>
      <td>
        <input
          type="checkbox"
          aria-label={`Default rates for ${name}`}
          checked={draft.defaults}
          onChange={(event) => onChange({ ...draft, defaults: event.target.checked })}
        />
      </td>
      <td>
        <input
          type="number"
          min={0}
          step={0.01}
          aria-label={`Hourly rate (${currency}) of ${name}`}
          title={draft.defaults ? defaultRatesTitle('hourly') : undefined}
          disabled={draft.defaults}
          value={draft.rate}
          onChange={(event) => onChange({ ...draft, rate: event.target.value })}
        />
      </td>
      {canSeeCost ? (
        <td>
          <input
            type="number"
            min={0}
            step={0.01}
            aria-label={`Cost rate (${currency}) of ${name}`}
            title={draft.defaults ? defaultRatesTitle('cost') : undefined}
            disabled={draft.defaults}
            value={draft.cost}
            onChange={(event) => onChange({ ...draft, cost: event.target.value })}
          />
        </td>
      ) : null}
      <td>
        {budgetsOn ? (
          <input
            type="number"
            min={0}
            aria-label={`Budget of ${name}`}
            value={draft.budget}
            onChange={(event) => onChange({ ...draft, budget: event.target.value })}
          />
        ) : null}
      </td>
    </AllocationEditRow>
  );
}
