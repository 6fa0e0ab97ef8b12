import { Fragment, useEffect, useRef, useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FormError } from '../../../components/FormError';
import { useConfirmedRemoval } from '../../../components/useConfirmedRemoval';
import { errorMessage } from '../../../lib/api/errors';
import { formatMoney, formatPlainAmount } from '../../../lib/format/money';
import { addCatalogPhaseToProject } from '../../phases/api/addCatalogPhaseToProject';
import { commercialScopesQuery, type CommercialScope } from '../../phases/api/commercialScopes';
import { createProjectPhase } from '../../phases/api/createProjectPhase';
import { PHASE_CATALOG_KEY, phaseCatalogQuery } from '../../phases/api/phaseCatalog';
import {
  byOrder,
  projectPhasesKey,
  projectPhasesQuery,
  type ProjectPhase,
} from '../../phases/api/projectPhases';
import { removeProjectPhase } from '../../phases/api/removeProjectPhase';
import { renamePhase } from '../../phases/api/renamePhase';
import { reorderProjectPhases } from '../../phases/api/reorderProjectPhases';
import { setPhaseTerms } from '../../phases/api/setPhaseTerms';
import { projectTaskAssignmentsKey } from '../../activities/api/projectTaskAssignments';
import type { ProjectDetail } from '../api/projects';
import { PhasePricingEditor } from './PhasePricingEditor';
import { useReorder } from './PhaseDraftList';

const RATE_SOURCE: Record<string, string> = {
  project: 'Phase rate',
  tasks: 'Activity rates',
  people: 'Person rates',
};

function money(minor: number | null | undefined, currency: string | null | undefined) {
  if (minor === null || minor === undefined) return null;
  if (!currency) return formatPlainAmount(minor);
  try {
    return formatMoney(minor, currency.toUpperCase());
  } catch {
    return `${currency.toUpperCase()} ${(minor / 100).toFixed(2)}`;
  }
}

/** The title and detail of a phase's pricing. */
export function phasePricing(
  scope: CommercialScope | undefined,
  project: Pick<ProjectDetail, 'feeMinor' | 'hourlyRateMinor' | 'currencyOverride'>,
): { title: string; detail: string } {
  if (!scope) return { title: 'Setting up…', detail: '' };
  const inherits = scope.pricingInheritance === 'inherit';
  const prefix = inherits ? 'Project default · ' : '';
  const currency = scope.currency || project.currencyOverride;
  const model = scope.pricingModel;
  if (model === 'fixed_fee') {
    const fee = money(
      inherits ? (scope.fixedFeeMinor ?? project.feeMinor) : scope.fixedFeeMinor,
      currency,
    );
    const schedule = inherits
      ? ' · Uses project milestone schedule'
      : scope.invoiceBy === 'milestones'
        ? ' · Milestone schedule'
        : '';
    return { title: `${prefix}Fixed fee`, detail: `${fee ?? 'Fee not set'}${schedule}` };
  }
  if (model === 'time_and_materials') {
    const rateMinor = inherits
      ? (scope.hourlyRateMinor ?? project.hourlyRateMinor)
      : scope.hourlyRateMinor;
    const rate = scope.billBy === 'project' ? money(rateMinor, currency) : null;
    return {
      title: `${prefix}Time & materials`,
      detail: rate ? `${rate}/hour` : (RATE_SOURCE[scope.billBy ?? ''] ?? 'Phase rate'),
    };
  }
  if (model === 'non_billable' || model === 'none')
    return { title: `${prefix}Non-billable`, detail: 'No customer charge' };
  return { title: 'Not configured', detail: '' };
}

export function ProjectPhasesEditor({
  project,
  now,
}: {
  project: ProjectDetail;
  /** The clock new pricing takes effect by; the real one unless a test fixes it. */
  now?: () => Date;
}) {
  const queryClient = useQueryClient();
  const phasesRead = useQuery(projectPhasesQuery(project.id));
  const catalogRead = useQuery(phaseCatalogQuery());
  const scopesRead = useQuery(commercialScopesQuery(project.id));
  const [phases, setPhases] = useState<ProjectPhase[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [chosen, setChosen] = useState('');
  const [newName, setNewName] = useState('');
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [pricingId, setPricingId] = useState<string | null>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  // A failed reorder reloads the phases after awaiting; it must see the editors open then.
  const openEditors = useRef({ renaming, pricingId });
  openEditors.current = { renaming, pricingId };
  const pricingButtons = useRef(new Map<string, HTMLButtonElement>());
  const focusPricingButton = useRef<string | null>(null);

  useEffect(() => {
    const id = focusPricingButton.current;
    if (!id) return;
    focusPricingButton.current = null;
    pricingButtons.current.get(id)?.focus();
  });

  useEffect(() => {
    if (phasesRead.data) setPhases(byOrder(phasesRead.data));
  }, [phasesRead.data]);

  const reloadAll = async () => {
    await Promise.all([
      queryClient.invalidateQueries({ queryKey: projectPhasesKey(project.id) }),
      queryClient.invalidateQueries({ queryKey: PHASE_CATALOG_KEY }),
      queryClient.invalidateQueries({ queryKey: ['commercial-scopes', project.id] }),
    ]);
  };

  const removal = useConfirmedRemoval<ProjectPhase>({
    title: (phase) => `Remove phase “${phase.name}”?`,
    body: 'The phase will be unassigned from this project. Existing time history is retained.',
    confirmLabel: 'Remove phase',
    fallback: 'Failed to delete phase',
    remove: (phase) => removeProjectPhase(project.id, phase.id).then(reloadAll),
    setError,
    focusAfter: heading,
  });

  const run = async (action: () => Promise<unknown>, fallback: string) => {
    setBusy(true);
    setError(null);
    try {
      await action();
      await reloadAll();
      return true;
    } catch (failed) {
      setError(errorMessage(failed, fallback));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const commitOrder = async (before: ProjectPhase[], after: ProjectPhase[]) => {
    const beforeIds = before.map((phase) => phase.id);
    const afterIds = after.map((phase) => phase.id);
    if (beforeIds.join('\n') === afterIds.join('\n')) return;
    setBusy(true);
    setError(null);
    try {
      const saved = await reorderProjectPhases(project.id, beforeIds, afterIds);
      setPhases(byOrder(saved));
      queryClient.setQueryData(projectPhasesKey(project.id), saved);
    } catch (failed) {
      let message = errorMessage(failed, 'Failed to reorder phases');
      setPhases(before);
      const fresh = await queryClient
        .fetchQuery({ ...projectPhasesQuery(project.id), staleTime: 0 })
        .catch(() => null);
      if (!fresh) {
        setError(`${message} Failed to refresh phase order; showing the previous order.`);
        return;
      }
      setPhases(byOrder(fresh));
      const present = new Set(fresh.map((phase) => phase.id));
      const { renaming: renamed, pricingId: priced } = openEditors.current;
      if (renamed && !present.has(renamed.id)) {
        setRenaming(null);
        message += ' The phase being renamed was removed; its draft could not be applied.';
      }
      if (priced && !present.has(priced)) {
        setPricingId(null);
        message += ' The phase being priced was removed; its draft could not be applied.';
      }
      setError(message);
    } finally {
      setBusy(false);
    }
  };

  const reorder = useReorder(phases, setPhases, {
    disabled: busy,
    onCommit: (before, after) => void commitOrder(before, after),
  });

  const inProject = new Set(phases.map((phase) => phase.id));
  const available = (catalogRead.data ?? []).filter(
    (phase) => !phase.archivedAt && !inProject.has(phase.id),
  );
  const scopes = scopesRead.data ?? [];

  const closePricing = (phaseId: string) => {
    focusPricingButton.current = phaseId;
    setPricingId(null);
  };

  const pricingSaved = async (phaseId: string) => {
    closePricing(phaseId);
    // Activity allocations show rates that may come from the phase's pricing.
    await Promise.all([
      queryClient.invalidateQueries({ queryKey: ['commercial-scopes', project.id] }),
      queryClient.invalidateQueries({ queryKey: projectTaskAssignmentsKey(project.id) }),
    ]);
  };
  const loadError =
    phasesRead.isError || scopesRead.isError
      ? errorMessage(phasesRead.error ?? scopesRead.error, 'Failed to load phases')
      : null;

  return (
    <section className="card" aria-labelledby="phases-heading">
      <h2 id="phases-heading" ref={heading} tabIndex={-1}>
        Phases
      </h2>
      <p className="hint">
        Project pricing is the default. Override only the phases that are different—for example, one
        fixed-fee phase and one time-and-materials phase.
      </p>
      {loadError ? <FormError message={loadError} /> : null}
      <div className="wizard-add-row">
        <label className="field">
          <span className="field-label">Add existing phase</span>
          <select value={chosen} onChange={(event) => setChosen(event.target.value)}>
            <option value="">Select phase…</option>
            {available.map((phase) => (
              <option key={phase.id} value={phase.id}>
                {phase.name}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          className="button"
          disabled={busy || !chosen}
          onClick={() =>
            void run(
              () => addCatalogPhaseToProject(project.id, chosen),
              'Failed to add phase',
            ).then((done) => done && setChosen(''))
          }
        >
          + Add to project
        </button>
      </div>
      <form
        className="wizard-add-row"
        onSubmit={(event) => {
          event.preventDefault();
          const name = newName.trim();
          if (!name) {
            setError('Phase name required');
            return;
          }
          void run(
            () => createProjectPhase(project.id, name, phases.length),
            'Failed to create phase',
          ).then((done) => done && setNewName(''));
        }}
      >
        <label className="field">
          <span className="field-label">New phase</span>
          <input
            value={newName}
            placeholder="Discovery"
            onChange={(event) => setNewName(event.target.value)}
          />
        </label>
        <button type="submit" className="button" disabled={busy}>
          {busy ? 'Adding…' : '+ Add phase'}
        </button>
      </form>
      <FormError message={error} />
      {reorder.liveRegion}
      {phasesRead.isPending ? (
        <p role="status">Loading phases…</p>
      ) : phases.length === 0 ? (
        <p className="hint">No phases yet.</p>
      ) : (
        <div className="table-scroll">
          <table className="data-table" aria-label="Project phases">
            <thead>
              <tr>
                <th scope="col">Order</th>
                <th scope="col">Name</th>
                <th scope="col">Pricing</th>
                <th scope="col">Actions</th>
              </tr>
            </thead>
            <tbody>
              {phases.map((phase) => {
                const pricing = phasePricing(
                  scopes.find((scope) => scope.phaseId === phase.id),
                  project,
                );
                const pricingOpen = pricingId === phase.id;
                return (
                  <Fragment key={phase.id}>
                    <tr {...reorder.rowProps(phase)}>
                      <td>
                        <button {...reorder.handleProps(phase)} />
                      </td>
                      <td>
                        {renaming?.id === phase.id ? (
                          <input
                            aria-label={`Rename ${phase.name}`}
                            value={renaming.name}
                            autoFocus
                            onChange={(event) =>
                              setRenaming({ id: phase.id, name: event.target.value })
                            }
                            onKeyDown={(event) => {
                              if (event.key === 'Escape') {
                                event.stopPropagation();
                                setRenaming(null);
                              }
                              if (event.key !== 'Enter') return;
                              event.preventDefault();
                              const name = renaming.name.trim();
                              if (!name) return;
                              void run(
                                () => renamePhase(phase.id, name),
                                'Failed to rename phase',
                              ).then((done) => done && setRenaming(null));
                            }}
                          />
                        ) : (
                          phase.name
                        )}
                      </td>
                      <td>
                        <strong>{pricing.title}</strong>
                        {pricing.detail ? <div className="hint">{pricing.detail}</div> : null}
                      </td>
                      <td className="row-actions">
                        <button
                          ref={(node) => {
                            if (node) pricingButtons.current.set(phase.id, node);
                            else pricingButtons.current.delete(phase.id);
                          }}
                          type="button"
                          className="button button-quiet"
                          aria-label={`Edit pricing for ${phase.name}`}
                          aria-expanded={pricingOpen}
                          onClick={() =>
                            pricingOpen ? closePricing(phase.id) : setPricingId(phase.id)
                          }
                        >
                          Edit pricing
                        </button>
                        <button
                          type="button"
                          className="button button-quiet"
                          aria-label={`Rename ${phase.name}`}
                          onClick={() => setRenaming({ id: phase.id, name: phase.name })}
                        >
                          Rename
                        </button>
                        <button
                          type="button"
                          className="button button-quiet"
                          aria-label={`Remove ${phase.name}`}
                          onClick={() => removal.ask(phase)}
                        >
                          Remove
                        </button>
                      </td>
                    </tr>
                    {pricingOpen ? (
                      <tr>
                        <td colSpan={4}>
                          <PhasePricingEditor
                            phase={phase}
                            project={project}
                            scope={scopes.find((scope) => scope.phaseId === phase.id)}
                            now={now}
                            save={setPhaseTerms}
                            onSaved={() => void pricingSaved(phase.id)}
                            onCancel={() => closePricing(phase.id)}
                          />
                        </td>
                      </tr>
                    ) : null}
                  </Fragment>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      {removal.dialog}
    </section>
  );
}
