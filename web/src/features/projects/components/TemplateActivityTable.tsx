/** One activity of a template as its table edits it; `phaseName` is null for "No phase". */
export interface TemplateActivityRow {
  key: string;
  name: string;
  phaseName: string | null;
  billable: boolean;
  rate: string;
  budget: string;
}

export type TemplateActivityField = 'rate' | 'budget';

/**
 * The activities of a template with their billing, rate and budget, edited in place: the
 * template builder uses it for the template being built, and the New project form for the
 * template a project starts from. The budget column is left out, or shown disabled, when the
 * project does not budget by activity.
 */
export function TemplateActivityTable({
  rows,
  labelledBy,
  label,
  rateUnit,
  budget,
  invalid,
  onChange,
  onRemove,
}: {
  rows: readonly TemplateActivityRow[];
  labelledBy?: string;
  label?: string;
  rateUnit: string;
  budget: { unit: string; step: number; column: 'open' | 'disabled' | 'hidden' };
  invalid?: (row: TemplateActivityRow, field: TemplateActivityField) => boolean;
  onChange: (
    key: string,
    change: Partial<Pick<TemplateActivityRow, 'billable' | 'rate' | 'budget'>>,
  ) => void;
  onRemove: (key: string) => void;
}) {
  const budgetShown = budget.column !== 'hidden';
  const budgetOpen = budget.column === 'open';
  return (
    <div className="table-scroll">
      <table className="data-table" aria-labelledby={labelledBy} aria-label={label}>
        <thead>
          <tr>
            <th scope="col">Activity</th>
            <th scope="col">Phase</th>
            <th scope="col">Billable</th>
            <th scope="col">Rate ({rateUnit})</th>
            {budgetShown ? <th scope="col">Budget ({budget.unit})</th> : null}
            <th scope="col">
              <span className="visually-hidden">Actions</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => {
            // Controls are named after the activity, and its phase when it has one.
            const which = row.phaseName === null ? row.name : `${row.name} in ${row.phaseName}`;
            return (
              <tr key={row.key}>
                <th scope="row">{row.name}</th>
                <td>{row.phaseName ?? 'No phase'}</td>
                <td>
                  <input
                    type="checkbox"
                    aria-label={`Billable: ${which}`}
                    checked={row.billable}
                    onChange={(event) => onChange(row.key, { billable: event.target.checked })}
                  />
                </td>
                <td>
                  <input
                    type="number"
                    min={0}
                    step={0.01}
                    inputMode="decimal"
                    placeholder={rateUnit}
                    aria-label={`Rate for ${which} (${rateUnit})`}
                    aria-invalid={invalid?.(row, 'rate') || undefined}
                    value={row.rate}
                    onChange={(event) => onChange(row.key, { rate: event.target.value })}
                  />
                </td>
                {budgetShown ? (
                  <td>
                    <input
                      type="number"
                      min={0}
                      step={budget.step}
                      inputMode="decimal"
                      placeholder={budgetOpen ? budget.unit : undefined}
                      aria-label={`Budget for ${which} (${budget.unit})`}
                      aria-invalid={invalid?.(row, 'budget') || undefined}
                      disabled={!budgetOpen}
                      value={row.budget}
                      onChange={(event) => onChange(row.key, { budget: event.target.value })}
                    />
                  </td>
                ) : null}
                <td className="row-actions">
                  <button
                    type="button"
                    className="button button-quiet"
                    onClick={() => onRemove(row.key)}
                  >
                    Remove <span className="visually-hidden">{which}</span>
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
