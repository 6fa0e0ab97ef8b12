import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Link } from 'react-router';
import { FormError } from '../../../components/FormError';
import { errorMessage } from '../../../lib/api/errors';
import type { CommercialScope } from '../../phases/api/commercialScopes';
import type { PhaseTerms } from '../../phases/api/setPhaseTerms';
import type { ProjectDetail } from '../api/projects';
import { amountText, isValidAmount, toMinor } from '../rules';

export type PricingModel = PhaseTerms['pricingModel'];
export type RateSource = 'project' | 'tasks' | 'people';

/** What the pricing form holds while a phase's pricing is edited. */
export interface PricingDraft {
  model: PricingModel;
  fee: string;
  rate: string;
  rateSource: RateSource;
  invoiceBy: string;
}

const MODEL_OPTIONS: readonly [PricingModel, string][] = [
  ['inherit', 'Use project default'],
  ['fixed_fee', 'Fixed fee'],
  ['time_and_materials', 'Time & materials'],
  ['non_billable', 'Non-billable'],
];

const FIXED_FEE_INVOICING: readonly [string, string][] = [
  ['completion', 'Completion'],
  ['upfront', 'Upfront'],
  ['milestones', 'Milestones'],
];

const RATE_SOURCES: readonly [RateSource, string][] = [
  ['project', 'Phase hourly rate'],
  ['tasks', 'Activity rates'],
  ['people', 'Person rates'],
];

const isFixedFeeInvoicing = (invoiceBy: string) =>
  FIXED_FEE_INVOICING.some(([code]) => code === invoiceBy);

function invoicingFor(model: PricingModel): string {
  if (model === 'fixed_fee') return 'completion';
  if (model === 'time_and_materials') return 'actuals';
  return 'none';
}

/** The form's starting values: the phase's own terms, or the project's when it has none. */
export function initialPricingDraft(scope: CommercialScope | undefined): PricingDraft {
  const inherits = !scope || scope.pricingInheritance === 'inherit';
  const stored = scope?.pricingModel === 'none' ? 'non_billable' : scope?.pricingModel;
  const model: PricingModel =
    inherits || !MODEL_OPTIONS.some(([code]) => code === stored)
      ? 'inherit'
      : (stored as PricingModel);
  const rateSource: RateSource =
    scope?.billBy === 'tasks' || scope?.billBy === 'people' ? scope.billBy : 'project';
  return {
    model,
    fee: amountText(scope?.fixedFeeMinor, 100),
    rate: amountText(scope?.hourlyRateMinor, 100),
    rateSource,
    invoiceBy: scope?.invoiceBy || (scope?.pricingModel === 'fixed_fee' ? 'completion' : 'actuals'),
  };
}

/** The first reason the draft cannot be saved, in the order a person is told them. */
export function pricingProblem(
  draft: PricingDraft,
  scope: CommercialScope | undefined,
  clientId: string | null | undefined,
): string | null {
  if (!scope) return 'Commercial setup is still loading for this phase. Try again.';
  if (!clientId) return 'Assign a client before configuring commercial terms.';
  if (draft.model === 'fixed_fee' && !isValidAmount(draft.fee, true))
    return 'Enter the fixed fee for this phase.';
  if (
    draft.model === 'time_and_materials' &&
    draft.rateSource === 'project' &&
    !isValidAmount(draft.rate, true)
  )
    return 'Enter the hourly rate for this phase.';
  return null;
}

/**
 * New terms must start after the ones in force, so when those were set a moment ahead
 * of this clock (another person, or a clock that runs fast) they start a millisecond later.
 */
export function termsStart(current: string | null | undefined, now: Date): string {
  const after = current ? Date.parse(current) + 1 : Number.NaN;
  const start = Number.isFinite(after) ? Math.max(now.getTime(), after) : now.getTime();
  return new Date(start).toISOString();
}

/** The terms a valid draft saves as. */
export function pricingTerms(draft: PricingDraft, scope: CommercialScope, now: Date): PhaseTerms {
  const base = {
    scopeId: scope.id,
    effectiveFrom: termsStart(scope.effectiveFrom, now),
    currency: null,
    setupState: 'active' as const,
    fixedFeeMinor: null,
    hourlyRateMinor: null,
  };
  switch (draft.model) {
    case 'inherit':
      return { ...base, pricingModel: 'inherit', billBy: 'inherit', invoiceBy: 'inherit' };
    case 'fixed_fee':
      return {
        ...base,
        pricingModel: 'fixed_fee',
        billBy: 'none',
        invoiceBy: isFixedFeeInvoicing(draft.invoiceBy) ? draft.invoiceBy : 'completion',
        fixedFeeMinor: toMinor(draft.fee),
      };
    case 'time_and_materials':
      return {
        ...base,
        pricingModel: 'time_and_materials',
        billBy: draft.rateSource,
        invoiceBy: draft.invoiceBy === 'none' ? 'actuals' : draft.invoiceBy,
        hourlyRateMinor: draft.rateSource === 'project' ? toMinor(draft.rate) : null,
      };
    case 'non_billable':
      return { ...base, pricingModel: 'non_billable', billBy: 'none', invoiceBy: 'none' };
  }
}

export function PhasePricingEditor({
  phase,
  project,
  scope,
  now = () => new Date(),
  save,
  onSaved,
  onCancel,
}: {
  phase: { id: string; name: string };
  project: Pick<ProjectDetail, 'id' | 'clientId' | 'effectiveCurrency'>;
  /** The phase's scope as last loaded; undefined while the scopes are still loading. */
  scope: CommercialScope | undefined;
  now?: () => Date;
  save: (clientId: string, terms: PhaseTerms) => Promise<unknown>;
  onSaved: () => void;
  onCancel: () => void;
}) {
  const [draft, setDraft] = useState(() => initialPricingDraft(scope));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const touched = useRef(false);
  const currency = (scope?.currency || project.effectiveCurrency || 'currency').toUpperCase();
  const change = (next: Partial<PricingDraft>) => {
    touched.current = true;
    setDraft((current) => ({ ...current, ...next }));
  };

  // Opened before the scopes arrived: show the phase's terms once they do, unless the person
  // has already started changing them.
  const loaded = scope !== undefined;
  useEffect(() => {
    if (loaded && !touched.current) setDraft(initialPricingDraft(scope));
    // Only the arrival matters; later reloads must not overwrite what is being typed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const problem = pricingProblem(draft, scope, project.clientId);
    if (problem || !scope || !project.clientId) return setError(problem);
    setBusy(true);
    setError(null);
    try {
      await save(project.clientId, pricingTerms(draft, scope, now()));
      onSaved();
    } catch (failed) {
      setError(errorMessage(failed, 'Failed to save phase pricing'));
      setBusy(false);
    }
  };

  return (
    <form
      className="phase-pricing"
      aria-label={`Pricing for ${phase.name}`}
      noValidate
      onSubmit={(event) => void submit(event)}
      onKeyDown={(event) => {
        if (event.key !== 'Escape' || busy) return;
        event.stopPropagation();
        onCancel();
      }}
    >
      <div className="wizard-grid">
        <label className="field">
          <span className="field-label">Pricing</span>
          <select
            value={draft.model}
            autoFocus
            onChange={(event) => {
              const model = event.target.value as PricingModel;
              change({ model, invoiceBy: invoicingFor(model) });
            }}
          >
            {MODEL_OPTIONS.map(([code, label]) => (
              <option key={code} value={code}>
                {label}
              </option>
            ))}
          </select>
        </label>
        {draft.model === 'fixed_fee' ? (
          <>
            <label className="field">
              <span className="field-label">Fixed fee ({currency})</span>
              <input
                value={draft.fee}
                inputMode="decimal"
                onChange={(event) => change({ fee: event.target.value })}
              />
            </label>
            <label className="field">
              <span className="field-label">Invoice by</span>
              <select
                value={isFixedFeeInvoicing(draft.invoiceBy) ? draft.invoiceBy : 'completion'}
                onChange={(event) => change({ invoiceBy: event.target.value })}
              >
                {FIXED_FEE_INVOICING.map(([code, label]) => (
                  <option key={code} value={code}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
          </>
        ) : null}
        {draft.model === 'time_and_materials' ? (
          <>
            <label className="field">
              <span className="field-label">Rate source</span>
              <select
                value={draft.rateSource}
                onChange={(event) => change({ rateSource: event.target.value as RateSource })}
              >
                {RATE_SOURCES.map(([code, label]) => (
                  <option key={code} value={code}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
            {draft.rateSource === 'project' ? (
              <label className="field">
                <span className="field-label">Hourly rate ({currency})</span>
                <input
                  value={draft.rate}
                  inputMode="decimal"
                  onChange={(event) => change({ rate: event.target.value })}
                />
              </label>
            ) : null}
            <label className="field">
              <span className="field-label">Invoice by</span>
              <select value="actuals" disabled>
                <option value="actuals">Actual time</option>
              </select>
            </label>
          </>
        ) : null}
      </div>
      {draft.model === 'fixed_fee' && draft.invoiceBy === 'milestones' ? (
        <p className="hint">
          Save pricing, then define the amounts under{' '}
          <Link to={`/projects/${encodeURIComponent(project.id)}?section=budget`}>
            Budget &amp; billing
          </Link>
          .
        </p>
      ) : null}
      <FormError message={error} />
      <div className="modal-actions">
        <button type="button" className="button" disabled={busy} onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="button button-primary" disabled={busy}>
          {busy ? 'Saving…' : 'Save pricing'}
        </button>
      </div>
    </form>
  );
}
