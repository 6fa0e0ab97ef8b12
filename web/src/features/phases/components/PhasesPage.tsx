import { useEffect, useState, type FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ArrowDown, ArrowUp, Layers } from 'lucide-react';
import {
  Banner,
  EmptyState,
  FilterToolbar,
  PageBody,
  PageHeader,
} from '../../../components/PageChrome';
import { FormError } from '../../../components/FormError';
import { StatusFilter, usePersistedStatus } from '../../../components/StatusFilter';
import { errorMessage } from '../../../lib/api/errors';
import { archiveCatalogPhase } from '../api/archiveCatalogPhase';
import { createCatalogPhase } from '../api/createCatalogPhase';
import { PHASE_CATALOG_KEY, phaseCatalogQuery, type CatalogPhase } from '../api/phaseCatalog';
import { reorderCatalog } from '../api/reorderCatalog';
import { movePhase } from '../catalogOrder';
import { unarchiveCatalogPhase } from '../api/unarchiveCatalogPhase';
import '../../../components/records.css';

const byOrder = (phases: readonly CatalogPhase[]) =>
  [...phases].sort((a, b) => a.sortOrder - b.sortOrder);

export function PhasesPage() {
  const queryClient = useQueryClient();
  const [status, setStatus] = usePersistedStatus('phases.status');
  const read = useQuery(phaseCatalogQuery(status));
  const [phases, setPhases] = useState<CatalogPhase[]>([]);
  const [creating, setCreating] = useState(false);
  const [name, setName] = useState('');
  const [formError, setFormError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (read.data) setPhases(byOrder(read.data));
  }, [read.data]);

  const reload = () => queryClient.invalidateQueries({ queryKey: PHASE_CATALOG_KEY });

  const create = async (event: FormEvent) => {
    event.preventDefault();
    if (!name.trim()) return setFormError('Phase name is required');
    setBusy(true);
    setFormError(null);
    try {
      await createCatalogPhase(name.trim());
      setName('');
      setCreating(false);
      await reload();
    } catch (failed) {
      setFormError(errorMessage(failed, 'Failed to create phase'));
    } finally {
      setBusy(false);
    }
  };

  const move = async (index: number, direction: -1 | 1) => {
    const before = phases;
    const next = movePhase(phases, index, direction);
    setPhases(next);
    setBusy(true);
    setError(null);
    try {
      const saved = await reorderCatalog(next.map((phase) => phase.id));
      setPhases(byOrder(saved));
    } catch (failed) {
      setPhases(before);
      setError(errorMessage(failed, 'Failed to reorder phases'));
    } finally {
      setBusy(false);
    }
  };

  const toggle = async (phase: CatalogPhase) => {
    setBusy(true);
    setError(null);
    try {
      if (phase.archivedAt) await unarchiveCatalogPhase(phase.id);
      else await archiveCatalogPhase(phase.id);
      await reload();
    } catch (failed) {
      setError(
        errorMessage(
          failed,
          phase.archivedAt ? 'Failed to unarchive phase' : 'Failed to archive phase',
        ),
      );
    } finally {
      setBusy(false);
    }
  };

  const emptyTitle =
    status === 'active'
      ? 'No active phases'
      : status === 'archived'
        ? 'No archived phases'
        : 'No phases yet';

  return (
    <PageBody>
      <PageHeader
        eyebrow="Settings / Time structure"
        title="Phases"
        subtitle="Create reusable delivery phases for projects and reporting."
        actions={
          <button
            type="button"
            className="button button-primary"
            onClick={() => {
              setFormError(null);
              setCreating(!creating);
            }}
          >
            {creating ? 'Cancel' : '+ New phase'}
          </button>
        }
      />
      <FilterToolbar label="Phase filters">
        <StatusFilter value={status} onChange={setStatus} />
      </FilterToolbar>
      {creating ? (
        <form className="card" noValidate onSubmit={(event) => void create(event)}>
          <label className="field">
            <span className="field-label">Phase name</span>
            <input
              value={name}
              placeholder="Discovery"
              autoFocus
              onChange={(event) => setName(event.target.value)}
            />
          </label>
          <FormError message={formError} />
          <button type="submit" className="button button-primary" disabled={busy}>
            {busy ? 'Creating…' : 'Create phase'}
          </button>
        </form>
      ) : null}
      {read.isError ? (
        <Banner variant="danger">{errorMessage(read.error, 'Failed to load phases')}</Banner>
      ) : null}
      {error ? <Banner variant="danger">{error}</Banner> : null}
      {status === 'active' && phases.length >= 2 ? (
        <p className="hint">Use the arrows to set the phase order used throughout the app.</p>
      ) : null}
      {read.isPending ? (
        <p role="status">Loading phases…</p>
      ) : phases.length === 0 ? (
        <EmptyState
          icon={Layers}
          title={emptyTitle}
          description={
            status === 'archived'
              ? 'Archived phases will appear here so they can be restored.'
              : 'Create phases to organise project activities and time.'
          }
        />
      ) : (
        <ul className="record-list" aria-label="Phases">
          {phases.map((phase, index) => (
            <li key={phase.id} className={phase.archivedAt ? 'row-archived' : undefined}>
              <div>
                <strong>{phase.name}</strong>
                {phase.archivedAt ? <span className="badge">Archived</span> : null}
                <div className="hint">
                  {phase.archivedAt ? 'Unavailable while archived' : 'Available to any project'}
                </div>
              </div>
              <div className="row-actions">
                {status === 'active' ? (
                  <>
                    <button
                      type="button"
                      className="icon-button"
                      aria-label={`Move ${phase.name} up`}
                      disabled={busy || index === 0}
                      onClick={() => void move(index, -1)}
                    >
                      <ArrowUp aria-hidden size={16} />
                    </button>
                    <button
                      type="button"
                      className="icon-button"
                      aria-label={`Move ${phase.name} down`}
                      disabled={busy || index === phases.length - 1}
                      onClick={() => void move(index, 1)}
                    >
                      <ArrowDown aria-hidden size={16} />
                    </button>
                  </>
                ) : null}
                <button
                  type="button"
                  className="button button-quiet"
                  aria-label={`${phase.archivedAt ? 'Unarchive' : 'Archive'} ${phase.name}`}
                  disabled={busy}
                  onClick={() => void toggle(phase)}
                >
                  {phase.archivedAt ? 'Unarchive' : 'Archive'}
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </PageBody>
  );
}
