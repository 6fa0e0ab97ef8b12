import { useId, useMemo, useState, type FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ListChecks } from 'lucide-react';
import { ConfirmDialog } from '../../../components/Dialogs';
import { FormError } from '../../../components/FormError';
import { StatusFilter, usePersistedStatus } from '../../../components/StatusFilter';
import {
  Banner,
  EmptyState,
  FilterToolbar,
  PageBody,
  PageHeader,
} from '../../../components/PageChrome';
import { errorMessage } from '../../../lib/api/errors';
import { formatMoney, formatPlainAmount, parseMoneyInput } from '../../../lib/format/money';
import { orgSettingsQuery } from '../../../lib/org/orgSettings';
import { phaseCatalogQuery } from '../../phases/api/phaseCatalog';
import { archiveActivity } from '../api/archiveActivity';
import { createActivity } from '../api/createActivity';
import { archiveEntryType } from '../api/archiveEntryType';
import { createEntryType } from '../api/createEntryType';
import { allEntryTypesQuery, ENTRY_TYPES_KEY, type EntryType } from '../api/entryTypes';
import { TASKS_KEY, tasksQuery, type Activity } from '../api/tasks';
import { unarchiveActivity } from '../api/unarchiveActivity';
import { unarchiveEntryType } from '../api/unarchiveEntryType';
import { updateEntryType } from '../api/updateEntryType';
import { updateActivity } from '../api/updateActivity';
import {
  activityPhaseIds,
  defaultEntryType,
  distinctPhases,
  entryTypeSummary,
  type PhaseOption,
} from '../rules';
import { similarNames } from '../similarNames';
import '../../../components/records.css';

export function TasksPage() {
  const queryClient = useQueryClient();
  const [status, setStatus] = usePersistedStatus('activities.status');
  const activitiesRead = useQuery(tasksQuery(status));
  const typesRead = useQuery(allEntryTypesQuery);
  const catalogRead = useQuery(phaseCatalogQuery());
  const orgRead = useQuery(orgSettingsQuery);
  const [creating, setCreating] = useState(false);
  const [showTypes, setShowTypes] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [archiving, setArchiving] = useState<Activity | null>(null);
  const [busy, setBusy] = useState(false);
  // The form's suggestions compare against every activity, archived ones included. The
  // page's own list is that list when it shows all; otherwise it is read once per opening.
  const everyActivityRead = useQuery({
    ...tasksQuery('all'),
    enabled: creating && status !== 'all',
  });

  const types = typesRead.data ?? [];
  const activities = activitiesRead.data ?? [];
  const phaseOptions = distinctPhases(
    (catalogRead.data ?? []).filter((phase) => !phase.archivedAt),
  );
  const currency = orgRead.data?.defaultCurrency?.trim().toUpperCase() || null;
  const reload = () => queryClient.invalidateQueries({ queryKey: TASKS_KEY });

  const run = async (action: () => Promise<unknown>, fallback: string) => {
    setBusy(true);
    setError(null);
    try {
      await action();
      await reload();
    } catch (failed) {
      setError(errorMessage(failed, fallback));
    } finally {
      setBusy(false);
    }
  };

  const loadError =
    activitiesRead.isError || typesRead.isError
      ? errorMessage(activitiesRead.error ?? typesRead.error, 'Failed to load activities')
      : null;

  return (
    <PageBody>
      <PageHeader
        eyebrow="Settings / Time structure"
        title="Activities"
        subtitle="Define how recorded time is classified and organised."
        actions={
          <>
            <button type="button" className="button" onClick={() => setShowTypes(!showTypes)}>
              {showTypes ? 'Hide entry types' : 'Manage entry types'}
            </button>
            <button
              type="button"
              className="button button-primary"
              onClick={() => setCreating(!creating)}
            >
              {creating ? 'Cancel' : '+ New activity'}
            </button>
          </>
        }
      />
      <FilterToolbar label="Activity filters">
        <StatusFilter value={status} onChange={setStatus} />
      </FilterToolbar>
      {loadError ? <Banner variant="danger">{loadError}</Banner> : null}
      {error ? <Banner variant="danger">{error}</Banner> : null}
      {showTypes ? <EntryTypesPanel types={types} /> : null}
      {creating ? (
        <NewActivityForm
          types={types}
          phases={phaseOptions}
          existing={everyActivityRead.data ?? activities}
          onDone={() => {
            setCreating(false);
            void reload();
          }}
        />
      ) : null}
      {activitiesRead.isPending ? (
        <p role="status">Loading activities…</p>
      ) : activities.length === 0 ? (
        <EmptyState
          icon={ListChecks}
          title="No activities yet"
          description="Create an activity to start tracking billable and non-billable time."
        />
      ) : (
        <ul className="record-list" aria-label="Activities">
          {activities.map((activity) =>
            activity.archivedAt ? (
              <ArchivedActivityRow
                key={activity.id}
                activity={activity}
                currency={currency}
                busy={busy}
                onUnarchive={() =>
                  void run(() => unarchiveActivity(activity.id), 'Failed to unarchive activity')
                }
              />
            ) : (
              <ActivityRow
                key={activity.id}
                activity={activity}
                types={types}
                phases={phaseOptions}
                currency={currency}
                onArchive={() => setArchiving(activity)}
              />
            ),
          )}
        </ul>
      )}
      {archiving ? (
        <ConfirmDialog
          title={`Archive “${archiving.name}”?`}
          body="The activity will no longer be available for new entries or allocations. Existing time history is retained."
          confirmLabel="Archive activity"
          busy={busy}
          onCancel={() => setArchiving(null)}
          onConfirm={() =>
            void run(() => archiveActivity(archiving.id), 'Failed to archive activity').then(() =>
              setArchiving(null),
            )
          }
        />
      ) : null}
    </PageBody>
  );
}

/** Replaces one activity in every cached activity list, as the service returned it. */
function useReplaceActivity() {
  const queryClient = useQueryClient();
  return (activity: Activity) =>
    queryClient.setQueriesData<Activity[]>({ queryKey: TASKS_KEY }, (list) =>
      Array.isArray(list)
        ? list.map((row) => (row.id === activity.id ? { ...row, ...activity } : row))
        : list,
    );
}

function rateText(minor: number | null | undefined, currency: string | null): string {
  if (minor === null || minor === undefined) return '—';
  if (!currency) return formatPlainAmount(minor);
  try {
    return formatMoney(minor, currency);
  } catch {
    return `${currency} ${(minor / 100).toFixed(2)}`;
  }
}

const rateFieldText = (minor: number | null | undefined) =>
  minor === null || minor === undefined ? '' : (minor / 100).toFixed(2);

/** An active activity: its entry type, default rate and phases are edited in place. */
function ActivityRow({
  activity,
  types,
  phases,
  currency,
  onArchive,
}: {
  activity: Activity;
  types: readonly EntryType[];
  phases: readonly PhaseOption[];
  currency: string | null;
  onArchive: () => void;
}) {
  const replace = useReplaceActivity();
  const [rate, setRate] = useState(() => rateFieldText(activity.defaultHourlyRateMinor));
  const [saving, setSaving] = useState<'type' | 'rate' | 'phases' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const chosenPhases = activityPhaseIds(activity);
  const phaseName = (id: string) =>
    phases.find((phase) => phase.id === id)?.name ??
    activity.phaseNames?.[chosenPhases.indexOf(id)] ??
    'Selected phase';
  // Phases the activity is limited to stay listed even when the catalog no longer has them.
  const options = [
    ...phases,
    ...chosenPhases
      .filter((id) => !phases.some((phase) => phase.id === id))
      .map((id) => ({ id, name: phaseName(id) })),
  ];

  const edit = async (
    what: 'type' | 'rate' | 'phases',
    action: () => Promise<Activity>,
    fallback: string,
    apply: (saved: Activity) => Activity = (saved) => saved,
  ) => {
    setSaving(what);
    setError(null);
    try {
      replace(apply(await action()));
    } catch (failed) {
      setError(errorMessage(failed, fallback));
    } finally {
      setSaving(null);
    }
  };

  const saveRate = (event: FormEvent) => {
    event.preventDefault();
    const text = rate.trim();
    const minor = text === '' ? null : parseMoneyInput(text);
    if (text !== '' && (minor === null || minor < 0))
      return setError(`Enter a non-negative default rate for ${activity.name}`);
    void edit(
      'rate',
      () => updateActivity(activity.id, { default_hourly_rate_minor: minor }),
      'Failed to update activity rate',
    );
  };

  const summary = activity.entryTypeId
    ? entryTypeSummary(
        {
          billable: activity.entryTypeBillable === true,
          paid: activity.entryTypePaid === true,
          productive: activity.entryTypeProductive === true,
        },
        'Excluded',
      )
    : `${activity.defaultBillable ? 'Billable' : 'Non-billable'} · Paid · Productive`;

  return (
    <li>
      <div>
        <strong>{activity.name}</strong>
        {activity.isDefault ? <span className="badge">default</span> : null}
        <div className="hint">{summary}</div>
        <FormError message={error} />
      </div>
      <div className="row-actions">
        <label className="field field-inline">
          <span className="visually-hidden">Entry type for {activity.name}</span>
          <select
            value={activity.entryTypeId ?? ''}
            disabled={saving !== null}
            onChange={(event) => {
              const id = event.target.value;
              void edit(
                'type',
                () => updateActivity(activity.id, { entry_type_id: id }),
                'Failed to update activity entry type',
              );
            }}
          >
            {activity.entryTypeId ? null : <option value="">Legacy default</option>}
            {types
              .filter((type) => !type.archivedAt || type.id === activity.entryTypeId)
              .map((type) => (
                <option key={type.id} value={type.id}>
                  {type.name}
                  {type.archivedAt ? ' (archived)' : ''}
                </option>
              ))}
          </select>
        </label>
        <form className="field-inline" noValidate onSubmit={saveRate}>
          <label className="field field-inline">
            <span className="visually-hidden">Default rate for {activity.name}</span>
            <input
              value={rate}
              inputMode="decimal"
              placeholder={currency ? `0.00 ${currency}` : '0.00'}
              onChange={(event) => setRate(event.target.value)}
            />
          </label>
          <button
            type="submit"
            className="button"
            aria-label={`Save rate for ${activity.name}`}
            disabled={saving !== null}
          >
            {saving === 'rate' ? 'Saving…' : 'Save rate'}
          </button>
        </form>
        <label className="field field-inline">
          <span className="visually-hidden">Phases for {activity.name}</span>
          <select
            multiple
            size={Math.min(4, Math.max(2, options.length))}
            value={chosenPhases}
            disabled={saving !== null}
            onChange={(event) => {
              const ids = [...event.target.selectedOptions].map((option) => option.value);
              const names = ids.map(phaseName);
              void edit(
                'phases',
                () => updateActivity(activity.id, { phase_ids: ids }),
                'Failed to update activity phase',
                (saved) => ({ ...saved, phaseIds: ids, phaseNames: names }),
              );
            }}
          >
            {options.map((phase) => (
              <option key={phase.id} value={phase.id}>
                {phase.name}
              </option>
            ))}
          </select>
        </label>
        {chosenPhases.length === 0 ? <span className="hint">Any phase</span> : null}
        <button
          type="button"
          className="button button-quiet"
          aria-label={`Archive ${activity.name}`}
          onClick={onArchive}
        >
          Archive
        </button>
      </div>
    </li>
  );
}

/** An archived activity, read-only until it is restored. */
function ArchivedActivityRow({
  activity,
  currency,
  busy,
  onUnarchive,
}: {
  activity: Activity;
  currency: string | null;
  busy: boolean;
  onUnarchive: () => void;
}) {
  const type =
    activity.entryTypeName ?? (activity.defaultBillable ? 'Billable work' : 'Internal work');
  const phases = activity.phaseNames?.length ? activity.phaseNames.join(', ') : 'Any phase';
  return (
    <li className="row-archived">
      <div>
        <strong>{activity.name}</strong>
        <span className="badge">Archived</span>
        <div className="hint">
          {[type, rateText(activity.defaultHourlyRateMinor, currency), phases].join(' · ')}
        </div>
      </div>
      <button
        type="button"
        className="button button-quiet"
        aria-label={`Unarchive ${activity.name}`}
        disabled={busy}
        onClick={onUnarchive}
      >
        Unarchive
      </button>
    </li>
  );
}

function NewActivityForm({
  types,
  phases,
  existing,
  onDone,
}: {
  types: readonly EntryType[];
  phases: readonly PhaseOption[];
  /** The activities a new name is compared with; the shown list until all of them arrive. */
  existing: readonly Activity[];
  onDone: () => void;
}) {
  const [name, setName] = useState('');
  const similarId = useId();
  const similar = useMemo(() => similarNames(name, existing), [name, existing]);
  const [rate, setRate] = useState('');
  const [typeId, setTypeId] = useState(() => defaultEntryType(types)?.id ?? '');
  const [phaseIds, setPhaseIds] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const chosenType = typeId || defaultEntryType(types)?.id || '';
  const type = types.find((candidate) => candidate.id === chosenType);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!name.trim()) return setError('Activity name required');
    if (!chosenType) return setError('Entry type required');
    const rateMinor = rate.trim() === '' ? null : parseMoneyInput(rate);
    if (rateMinor !== null && rateMinor < 0) return setError('Enter a non-negative default rate');
    setBusy(true);
    setError(null);
    try {
      await createActivity({
        name: name.trim(),
        entry_type_id: chosenType,
        default_hourly_rate_minor: rateMinor,
        phase_ids: phaseIds,
      });
      onDone();
    } catch (failed) {
      setError(errorMessage(failed, 'Failed to create activity'));
      setBusy(false);
    }
  };

  return (
    <form className="card" noValidate onSubmit={(event) => void submit(event)}>
      <label className="field">
        <span className="field-label">Activity name</span>
        <input
          value={name}
          placeholder="Design"
          autoFocus
          aria-describedby={similar.length > 0 ? similarId : undefined}
          onChange={(event) => setName(event.target.value)}
        />
      </label>
      {/* Always present, so screen readers announce suggestions as they appear. */}
      <p id={similarId} className="hint" aria-live="polite">
        {similar.length > 0
          ? `Similar existing activities: ${similar.map((activity) => activity.name).join(', ')}`
          : null}
      </p>
      <label className="field">
        <span className="field-label">Default rate ($)</span>
        <input value={rate} inputMode="decimal" onChange={(event) => setRate(event.target.value)} />
      </label>
      <label className="field">
        <span className="field-label">Entry type</span>
        <select value={chosenType} onChange={(event) => setTypeId(event.target.value)}>
          {types
            .filter((candidate) => !candidate.archivedAt)
            .map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {candidate.name}
              </option>
            ))}
        </select>
      </label>
      {type ? <p className="hint">{entryTypeSummary(type)}</p> : null}
      <label className="field">
        <span className="field-label">Available for</span>
        <select
          multiple
          size={Math.min(5, Math.max(2, phases.length))}
          value={phaseIds}
          onChange={(event) =>
            setPhaseIds([...event.target.selectedOptions].map((option) => option.value))
          }
        >
          {phases.map((phase) => (
            <option key={phase.id} value={phase.id}>
              {phase.name}
            </option>
          ))}
        </select>
      </label>
      <p className="hint">Leave all unselected for any phase.</p>
      <FormError message={error} />
      <button type="submit" className="button button-primary" disabled={busy}>
        {busy ? 'Creating…' : 'Create activity'}
      </button>
    </form>
  );
}

function EntryTypesPanel({ types }: { types: readonly EntryType[] }) {
  const queryClient = useQueryClient();
  const [name, setName] = useState('');
  const [flags, setFlags] = useState({ billable: false, paid: true, productive: true });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const add = async (event: FormEvent) => {
    event.preventDefault();
    if (!name.trim()) return setError('Entry type name required');
    setBusy(true);
    setError(null);
    try {
      await createEntryType({ name: name.trim(), ...flags });
      setName('');
      setFlags({ billable: false, paid: true, productive: true });
      await queryClient.invalidateQueries({ queryKey: ENTRY_TYPES_KEY });
    } catch (failed) {
      setError(errorMessage(failed, 'Failed to create entry type'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="card" aria-labelledby="entry-types-heading">
      <h2 id="entry-types-heading">Entry types</h2>
      <p className="hint">
        Entry types determine whether time is billable, paid, and included in productive totals.
        Activities inherit one entry type; recorded entries keep a historical snapshot.
      </p>
      <ul className="record-list" aria-label="Entry types">
        {types.map((type) => (
          <EntryTypeRow key={type.id} type={type} />
        ))}
      </ul>
      <form noValidate onSubmit={(event) => void add(event)}>
        <label className="field">
          <span className="field-label">New entry type</span>
          <input
            value={name}
            placeholder="e.g. Volunteer work"
            onChange={(event) => setName(event.target.value)}
          />
        </label>
        {(['billable', 'paid', 'productive'] as const).map((flag) => (
          <label key={flag} className="field-check">
            <input
              type="checkbox"
              checked={flags[flag]}
              onChange={(event) => setFlags({ ...flags, [flag]: event.target.checked })}
            />
            {flag === 'billable' ? 'Billable' : flag === 'paid' ? 'Paid' : 'Productive'}
          </label>
        ))}
        <FormError message={error} />
        <button type="submit" className="button" disabled={busy}>
          {busy ? 'Adding…' : 'Add entry type'}
        </button>
      </form>
    </section>
  );
}

const FLAGS = [
  ['billable', 'Billable'],
  ['paid', 'Paid'],
  ['productive', 'Productive'],
] as const;

/** One entry type: active ones edit name and flags in place; archived ones are read-only. */
function EntryTypeRow({ type }: { type: EntryType }) {
  const queryClient = useQueryClient();
  const [draft, setDraft] = useState({
    name: type.name,
    billable: type.billable,
    paid: type.paid,
    productive: type.productive,
  });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const run = async (action: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await action();
      // Activities carry their type's name and flags, so they reload with the types.
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: ENTRY_TYPES_KEY }),
        queryClient.invalidateQueries({ queryKey: ['tasks'] }),
      ]);
    } catch (failed) {
      setError(errorMessage(failed, 'Failed to update entry type'));
    } finally {
      setBusy(false);
    }
  };

  if (type.archivedAt)
    return (
      <li className="row-archived">
        <div>
          <strong>{type.name}</strong>
          {type.systemKey ? <span className="badge">preconfigured</span> : null}
          <div className="hint">{entryTypeSummary(type)}</div>
          <FormError message={error} />
        </div>
        <button
          type="button"
          className="button button-quiet"
          aria-label={`Unarchive ${type.name}`}
          disabled={busy}
          onClick={() => void run(() => unarchiveEntryType(type.id))}
        >
          Unarchive
        </button>
      </li>
    );

  return (
    <li>
      <form
        className="entry-type-row"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void run(() => updateEntryType(type.id, { ...draft, name: draft.name.trim() }));
        }}
      >
        <label className="field field-inline">
          <span className="visually-hidden">Name of {type.name}</span>
          <input
            value={draft.name}
            onChange={(event) => setDraft({ ...draft, name: event.target.value })}
          />
        </label>
        {type.systemKey ? <span className="badge">preconfigured</span> : null}
        {FLAGS.map(([flag, label]) => (
          <label key={flag} className="field-check">
            <input
              type="checkbox"
              aria-label={`${label}: ${type.name}`}
              checked={draft[flag]}
              onChange={(event) => setDraft({ ...draft, [flag]: event.target.checked })}
            />
            <span aria-hidden>{label}</span>
          </label>
        ))}
        <div className="row-actions">
          <button
            type="submit"
            className="button"
            aria-label={`Save ${type.name}`}
            disabled={busy || draft.name.trim() === ''}
          >
            {busy ? 'Saving…' : 'Save'}
          </button>
          <button
            type="button"
            className="button button-quiet"
            aria-label={`Archive ${type.name}`}
            disabled={busy}
            onClick={() => void run(() => archiveEntryType(type.id))}
          >
            Archive
          </button>
        </div>
      </form>
      <FormError message={error} />
    </li>
  );
}
