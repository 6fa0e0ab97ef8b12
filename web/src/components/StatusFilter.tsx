import { usePersistedFilter } from '../hooks/usePersistedFilter';
import { oneOf } from '../lib/preferences/filters';

/** Which records a list shows: the active ones (the default), the archived ones or both. */
export type ListStatus = 'active' | 'archived' | 'all';

export const LIST_STATUSES: readonly ListStatus[] = ['active', 'archived', 'all'];

export const isListStatus = oneOf(LIST_STATUSES);

/** The `status` query value: the service lists active records when it is left out. */
export function statusParam(status: ListStatus): 'archived' | 'all' | undefined {
  return status === 'active' ? undefined : status;
}

/** A status filter remembered per organisation and person under the given name. */
export function usePersistedStatus(name: string) {
  return usePersistedFilter<ListStatus>(name, isListStatus, 'active');
}

export function StatusFilter({
  value,
  onChange,
}: {
  value: ListStatus;
  onChange: (next: ListStatus) => void;
}) {
  return (
    <label className="field field-inline">
      <span className="field-label">Status</span>
      <select
        value={value}
        onChange={(event) => {
          if (isListStatus(event.target.value)) onChange(event.target.value);
        }}
      >
        <option value="active">Active</option>
        <option value="archived">Archived</option>
        <option value="all">All</option>
      </select>
    </label>
  );
}
