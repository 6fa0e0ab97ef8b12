import { useId } from 'react';
import { useQuery } from '@tanstack/react-query';
import { activeMembersQuery } from '../api/members';
import {
  activityBudgetEnabled,
  type ActivityFault,
  type TemplateActivityDraft,
} from '../templates';

/** How a row's controls are named: the activity, and its phase when it has one. */
function rowLabel(row: TemplateActivityDraft): string {
  return row.phase_id ? `${row.name} in ${row.phaseName}` : row.name;
}

/**
 * What a project started from a template adds to the project fields: the project manager when
 * the template asks for one, and the template's activities with their billing and budgets.
 */
export function TemplateProjectFields({
  requireProjectManager,
  managerId,
  onManagerChange,
  managerMissing,
  rows,
  onRowsChange,
  fault,
  budgetBy,
  currency,
}: {
  requireProjectManager: boolean;
  managerId: string;
  onManagerChange: (id: string) => void;
  managerMissing: boolean;
  rows: readonly TemplateActivityDraft[];
  onRowsChange: (rows: TemplateActivityDraft[]) => void;
  fault: ActivityFault | null;
  budgetBy: string;
  currency: string;
}) {
  const managerFieldId = useId();
  const headingId = useId();
  // Loading errors leave the list empty; the required choice then explains itself on submit.
  const membersRead = useQuery({ ...activeMembersQuery, enabled: requireProjectManager });
  const budgetOpen = activityBudgetEnabled(budgetBy);
  const budgetUnit = budgetBy === 'task_hours' ? 'hours' : currency;
  const update = (key: string, patch: Partial<TemplateActivityDraft>) =>
    onRowsChange(rows.map((row) => (row.key === key ? { ...row, ...patch } : row)));
  const invalid = (row: TemplateActivityDraft, field: ActivityFault['field']) =>
    fault?.key === row.key && fault.field === field ? true : undefined;

  return (
    <>
      {requireProjectManager ? (
        <div className="field">
          <label htmlFor={managerFieldId} className="field-label">
            Project manager
          </label>
          <select
            id={managerFieldId}
            required
            aria-invalid={managerMissing || undefined}
            value={managerId}
            onChange={(event) => onManagerChange(event.target.value)}
          >
            <option value="">Select a project manager…</option>
            {(membersRead.data ?? []).map((member) => (
              <option key={member.id} value={member.id}>
                {member.name}
              </option>
            ))}
          </select>
        </div>
      ) : null}
      {rows.length > 0 ? (
        <section className="template-activities" aria-labelledby={headingId}>
          <h3 id={headingId}>Activities</h3>
          <div className="table-scroll">
            <table className="data-table" aria-labelledby={headingId}>
              <thead>
                <tr>
                  <th scope="col">Activity</th>
                  <th scope="col">Phase</th>
                  <th scope="col">Billable</th>
                  <th scope="col">Rate</th>
                  <th scope="col">Budget</th>
                  <th scope="col">
                    <span className="visually-hidden">Actions</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => {
                  const label = rowLabel(row);
                  return (
                    <tr key={row.key}>
                      <th scope="row">{row.name}</th>
                      <td>{row.phaseName}</td>
                      <td>
                        <input
                          type="checkbox"
                          aria-label={`Billable: ${label}`}
                          checked={row.billable}
                          onChange={(event) => update(row.key, { billable: event.target.checked })}
                        />
                      </td>
                      <td>
                        <input
                          type="number"
                          min={0}
                          step={0.01}
                          inputMode="decimal"
                          placeholder={currency}
                          aria-label={`Rate for ${label} (${currency})`}
                          aria-invalid={invalid(row, 'rate')}
                          value={row.rate}
                          onChange={(event) => update(row.key, { rate: event.target.value })}
                        />
                      </td>
                      <td>
                        <input
                          type="number"
                          min={0}
                          step={budgetBy === 'task_hours' ? 0.25 : 0.01}
                          inputMode="decimal"
                          placeholder={budgetOpen ? budgetUnit : undefined}
                          aria-label={`Budget for ${label} (${budgetUnit})`}
                          aria-invalid={invalid(row, 'budget')}
                          disabled={!budgetOpen}
                          value={row.budget}
                          onChange={(event) => update(row.key, { budget: event.target.value })}
                        />
                      </td>
                      <td className="row-actions">
                        <button
                          type="button"
                          className="button button-quiet"
                          onClick={() =>
                            onRowsChange(rows.filter((other) => other.key !== row.key))
                          }
                        >
                          Remove <span className="visually-hidden">{label}</span>
                        </button>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        </section>
      ) : null}
    </>
  );
}
