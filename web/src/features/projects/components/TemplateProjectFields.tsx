import { useId } from 'react';
import { useQuery } from '@tanstack/react-query';
import { activeMembersQuery } from '../api/members';
import {
  activityBudgetEnabled,
  type ActivityFault,
  type TemplateActivityDraft,
} from '../templates';
import { TemplateActivityTable } from './TemplateActivityTable';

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
          <TemplateActivityTable
            rows={rows.map((row) => ({ ...row, phaseName: row.phase_id ? row.phaseName : null }))}
            labelledBy={headingId}
            rateUnit={currency}
            budget={{
              unit: budgetUnit,
              step: budgetBy === 'task_hours' ? 0.25 : 0.01,
              column: budgetOpen ? 'open' : 'disabled',
            }}
            invalid={(row, field) => fault?.key === row.key && fault.field === field}
            onChange={(key, change) =>
              onRowsChange(rows.map((row) => (row.key === key ? { ...row, ...change } : row)))
            }
            onRemove={(key) => onRowsChange(rows.filter((row) => row.key !== key))}
          />
        </section>
      ) : null}
    </>
  );
}
