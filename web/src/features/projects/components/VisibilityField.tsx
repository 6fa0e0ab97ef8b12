import { useId } from 'react';
import type { TemplateVisibility } from '../api/templateFromProject';

/** Who may use a template; only people who may share see the organisation-wide choice. */
export function VisibilityField({
  value,
  onChange,
  canShare,
}: {
  value: TemplateVisibility;
  onChange: (value: TemplateVisibility) => void;
  canShare: boolean;
}) {
  const id = useId();
  const hintId = `${id}-hint`;
  return (
    <div className="field">
      <label htmlFor={id} className="field-label">
        Who can use this template?
      </label>
      <select
        id={id}
        value={value}
        aria-describedby={hintId}
        onChange={(event) => onChange(event.target.value === 'shared' ? 'shared' : 'personal')}
      >
        <option value="personal">Only me</option>
        {canShare ? <option value="shared">Everyone in the organisation</option> : null}
      </select>
      <span id={hintId} className="hint">
        {value === 'shared'
          ? 'All organisation users can see and use it. Only admins and managers can share templates.'
          : 'Only you can see and use it.'}
      </span>
    </div>
  );
}
