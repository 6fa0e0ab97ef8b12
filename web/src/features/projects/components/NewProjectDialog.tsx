import { useId, useMemo, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { DialogActions } from '../../../components/Dialogs';
import { Modal } from '../../../components/Modal';
import { FormError } from '../../../components/FormError';
import { idempotencyKey } from '../../../lib/api/client';
import { ApiError, errorMessage } from '../../../lib/api/errors';
import { localDate } from '../../../lib/format/dates';
import { orgSettingsQuery } from '../../../lib/org/orgSettings';
import { useFeatures } from '../../../lib/session/FeatureSettings';
import { CLIENTS_KEY, clientsQuery, type Client } from '../../clients/api/clients';
import { createClient } from '../../clients/api/createClient';
import { phaseCatalogQuery } from '../../phases/api/phaseCatalog';
import { createManualProject } from '../api/createManualProject';
import {
  instantiateProjectTemplate,
  TEMPLATE_VERSION_CONFLICT,
} from '../api/instantiateProjectTemplate';
import {
  PROJECT_TEMPLATES_KEY,
  projectTemplatesQuery,
  type ProjectTemplate,
} from '../api/projectTemplates';
import { PROJECTS_KEY } from '../api/projects';
import {
  BILL_BY_LABELS,
  BUDGET_BY_LABELS,
  isHoursBudget,
  isTaskBudget,
  labelOf,
  MAX_PHASES,
  reviewRateSourceLabel,
  TYPE_LABELS,
} from '../rules';
import {
  duplicateDraftError,
  EMPTY_PROJECT_FORM,
  formCurrency,
  manualProjectPayload,
  MEASURE_LABELS,
  newPhaseDraft,
  phaseBudgetSummary,
  phasesStepError,
  projectBudgetSummary,
  projectFields,
  projectStepError,
  reviewDate,
  reviewMoney,
  withPricingModel,
  type BudgetMeasure,
  type PhaseDraft,
  type PricingModel,
  type ProjectForm,
  type ProjectType,
  type WizardContext,
} from '../wizard';
import {
  activitiesPayload,
  activityDrafts,
  activityRowsFault,
  formFromTemplate,
  keepIdentity,
  templateOptionLabel,
  type ActivityFault,
  type TemplateActivityDraft,
} from '../templates';
import { useReorder } from './PhaseDraftList';
import { TemplateProjectFields } from './TemplateProjectFields';

const STEPS = [
  { id: 'project', label: 'Project', submit: 'Continue to phases' },
  { id: 'phases', label: 'Phases', submit: 'Review project' },
  { id: 'review', label: 'Review', submit: 'Create project' },
] as const;

const NO_CLIENTS: Client[] = [];
const NO_TEMPLATES: ProjectTemplate[] = [];

/** A project started from a template: the template as it was when chosen, and the rows typed. */
interface TemplateStart {
  template: ProjectTemplate;
  activities: TemplateActivityDraft[];
  managerId: string;
}

export function NewProjectDialog({ onClose }: { onClose: () => void }) {
  const features = useFeatures();
  const clientsOn = features.enabled('clients');
  const phasesOn = features.enabled('project_phases');
  const budgetsOn = features.enabled('budgets');
  const phasesUsable = clientsOn && phasesOn;
  const queryClient = useQueryClient();

  const clientsRead = useQuery({ ...clientsQuery, enabled: clientsOn });
  const orgRead = useQuery(orgSettingsQuery);
  // A failed template read only hides "Start from"; a blank project needs none.
  const templatesRead = useQuery(projectTemplatesQuery);
  const templates = templatesRead.data ?? NO_TEMPLATES;
  const activeClients = useMemo(
    () => (clientsRead.data ?? NO_CLIENTS).filter((client) => client.isActive !== false),
    [clientsRead.data],
  );

  const [form, setForm] = useState<ProjectForm>(EMPTY_PROJECT_FORM);
  const [phases, setPhases] = useState<PhaseDraft[]>([]);
  const [step, setStep] = useState(0);
  const [start, setStart] = useState<TemplateStart | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [fault, setFault] = useState<ActivityFault | 'manager' | null>(null);
  const [busy, setBusy] = useState(false);
  // One key for this opening of the dialog: a retry after a lost answer makes one project.
  const [instantiationKey] = useState(idempotencyKey);
  // The client made by an earlier attempt, so a retry does not make it again.
  const madeClient = useRef<{ name: string; id: string } | null>(null);

  const client = activeClients.find((candidate) => candidate.id === form.clientId);
  const currency = formCurrency(clientsOn, client, orgRead.data?.defaultCurrency);
  const context: WizardContext = {
    clientsOn,
    showBudget: budgetsOn || start !== null,
    budgetsOn,
    currency,
  };

  const clearError = () => {
    setError(null);
    setFault(null);
  };
  const change = (patch: Partial<ProjectForm>) => {
    clearError();
    setForm((current) => ({ ...current, ...patch }));
  };
  const changePhases = (next: PhaseDraft[]) => {
    clearError();
    setPhases(next);
  };
  const changeStart = (patch: Partial<TemplateStart>) => {
    clearError();
    setStart((current) => (current ? { ...current, ...patch } : current));
  };

  const chooseStart = (templateId: string) => {
    clearError();
    setPhases([]);
    setStep(0);
    const template = templates.find((candidate) => candidate.id === templateId);
    setForm((current) =>
      template ? formFromTemplate(current, template.definition) : keepIdentity(current),
    );
    setStart(
      template
        ? { template, activities: activityDrafts(template.definition), managerId: '' }
        : null,
    );
  };

  const clientIdFor = async (): Promise<string | null> => {
    if (!clientsOn) return null;
    if (form.clientId) return form.clientId;
    const name = form.newClientName.trim();
    if (madeClient.current?.name !== name) {
      const made = await createClient(name);
      madeClient.current = { name, id: made.id };
    }
    return madeClient.current.id;
  };

  const createFromTemplate = async ({ template, activities, managerId }: TemplateStart) => {
    const failure = projectStepError(form, context);
    if (failure) return setError(failure);
    if (template.definition.require_project_manager && !managerId) {
      setFault('manager');
      return setError('Select a project manager.');
    }
    const rowFault = activityRowsFault(activities, form.budgetBy);
    if (rowFault) {
      setFault(rowFault);
      return setError(rowFault.message);
    }
    setBusy(true);
    try {
      const clientId = await clientIdFor();
      await instantiateProjectTemplate(template.id, {
        expected_version: template.currentVersion,
        idempotency_key: instantiationKey,
        project: { ...projectFields(form, context), client_id: clientId },
        activities: activitiesPayload(activities, form.budgetBy),
        project_manager_id: managerId || null,
      });
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: PROJECTS_KEY }),
        queryClient.invalidateQueries({ queryKey: PROJECT_TEMPLATES_KEY }),
        madeClient.current ? queryClient.invalidateQueries({ queryKey: CLIENTS_KEY }) : null,
      ]);
      onClose();
    } catch (failed) {
      // The form keeps what was typed; choosing the template again then takes its new version.
      if (failed instanceof ApiError && failed.code === TEMPLATE_VERSION_CONFLICT)
        void queryClient.invalidateQueries({ queryKey: PROJECT_TEMPLATES_KEY });
      setError(errorMessage(failed, 'Failed to create project'));
      setBusy(false);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (start) return createFromTemplate(start);
    const checks = [
      () => projectStepError(form, context),
      () => phasesStepError(form, phasesUsable ? phases : [], context),
      () => phasesStepError(form, phasesUsable ? phases : [], context),
    ];
    const failure = checks[step]?.() ?? null;
    if (failure) {
      setError(failure);
      return;
    }
    if (step < STEPS.length - 1) {
      setStep(step + 1);
      return;
    }
    setBusy(true);
    try {
      await createManualProject(manualProjectPayload(form, phasesUsable ? phases : [], context));
      await queryClient.invalidateQueries({ queryKey: PROJECTS_KEY });
      onClose();
    } catch (failed) {
      setError(errorMessage(failed, 'Failed to create project'));
      setBusy(false);
    }
  };

  const current = STEPS[step] ?? STEPS[0];
  return (
    <Modal title="New project" onClose={onClose} onEscape={() => !busy} size="large">
      {start ? null : (
        <ol className="wizard-steps" aria-label="Progress">
          {STEPS.map((item, index) => (
            <li
              key={item.id}
              aria-current={index === step ? 'step' : undefined}
              className={index < step ? 'done' : index === step ? 'current' : undefined}
            >
              <span className="wizard-step-number" aria-hidden>
                {index + 1}
              </span>
              {item.label}
              {index < step ? <span className="visually-hidden"> (done)</span> : null}
            </li>
          ))}
        </ol>
      )}
      <form noValidate onSubmit={(event) => void submit(event)}>
        {templates.length > 0 ? (
          <Field label="Start from">
            <select
              value={start?.template.id ?? ''}
              disabled={busy}
              onChange={(event) => chooseStart(event.target.value)}
            >
              <option value="">Blank project</option>
              {templates.map((template) => (
                <option key={template.id} value={template.id}>
                  {templateOptionLabel(template)}
                </option>
              ))}
            </select>
          </Field>
        ) : null}
        {start ? (
          <p className="hint">
            Template values are defaults. Review and change budgets, billing and activities below.
          </p>
        ) : null}
        {start || current.id === 'project' ? (
          <ProjectStep
            form={form}
            change={change}
            clients={activeClients}
            clientsOn={clientsOn}
            showBudget={context.showBudget}
            currency={currency}
          />
        ) : null}
        {start ? (
          <TemplateProjectFields
            requireProjectManager={start.template.definition.require_project_manager}
            managerId={start.managerId}
            onManagerChange={(managerId) => changeStart({ managerId })}
            managerMissing={fault === 'manager'}
            rows={start.activities}
            onRowsChange={(activities) => changeStart({ activities })}
            fault={fault === 'manager' ? null : fault}
            budgetBy={form.budgetBy}
            currency={currency}
          />
        ) : null}
        {!start && current.id === 'phases' ? (
          <PhasesStep
            phases={phases}
            change={changePhases}
            clientsOn={clientsOn}
            phasesOn={phasesOn}
            budgetsOn={budgetsOn}
            currency={currency}
            setError={setError}
          />
        ) : null}
        {!start && current.id === 'review' ? (
          <ReviewStep
            form={form}
            phases={phasesUsable ? phases : []}
            clientName={client?.name ?? (clientsOn ? `${form.newClientName.trim()} (new)` : null)}
            currency={currency}
          />
        ) : null}
        <FormError message={error} />
        <DialogActions
          cancelLabel="Cancel"
          confirmLabel={start ? 'Create project' : current.submit}
          busy={busy}
          busyLabel="Creating…"
          confirmType="submit"
          between={
            !start && step > 0 ? (
              <button
                type="button"
                className="button"
                disabled={busy}
                onClick={() => {
                  clearError();
                  setStep(step - 1);
                }}
              >
                Back
              </button>
            ) : null
          }
          cancelDisabled={busy}
          onCancel={onClose}
        />
      </form>
    </Modal>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      {children}
    </label>
  );
}

export function ProjectStep({
  form,
  change,
  clients,
  clientsOn,
  showBudget,
  currency,
}: {
  form: ProjectForm;
  change: (patch: Partial<ProjectForm>) => void;
  clients: readonly Client[];
  clientsOn: boolean;
  showBudget: boolean;
  currency: string;
}) {
  const budgeted = form.budgetBy !== 'none';
  const rateId = useId();
  return (
    <div className="wizard-grid">
      {clientsOn ? (
        <Field label="Client">
          <select
            value={form.clientId}
            onChange={(event) => change({ clientId: event.target.value })}
          >
            <option value="">— new client —</option>
            {clients.map((client) => (
              <option key={client.id} value={client.id}>
                {client.name}
              </option>
            ))}
          </select>
        </Field>
      ) : null}
      {clientsOn && !form.clientId ? (
        <Field label="New client name">
          <input
            value={form.newClientName}
            placeholder="Acme Inc."
            onChange={(event) => change({ newClientName: event.target.value })}
          />
        </Field>
      ) : null}
      <Field label="Project name">
        <input
          value={form.name}
          placeholder="Website redesign"
          data-autofocus
          onChange={(event) => change({ name: event.target.value })}
        />
      </Field>
      <Field label="Type">
        <select
          value={form.type}
          onChange={(event) => change({ type: event.target.value as ProjectType })}
        >
          {Object.entries(TYPE_LABELS).map(([code, label]) => (
            <option key={code} value={code}>
              {label}
            </option>
          ))}
        </select>
      </Field>
      <Field label="Bill by">
        <select value={form.billBy} onChange={(event) => change({ billBy: event.target.value })}>
          {Object.entries(BILL_BY_LABELS).map(([code, label]) => (
            <option key={code} value={code}>
              {label}
            </option>
          ))}
        </select>
      </Field>
      {form.type === 'tm' && form.billBy === 'project' ? (
        <div className="field">
          <label htmlFor={rateId} className="field-label">
            Project hourly rate ({currency})
          </label>
          <input
            id={rateId}
            type="number"
            min={0}
            step={0.01}
            inputMode="decimal"
            aria-describedby={`${rateId}-hint`}
            value={form.hourlyRate}
            onChange={(event) => change({ hourlyRate: event.target.value })}
          />
          <span id={`${rateId}-hint`} className="hint">
            Used when time is billed at one project-wide rate.
          </span>
        </div>
      ) : null}
      {form.type === 'fixed' ? (
        <Field label={`Fixed fee (${currency})`}>
          <input
            type="number"
            min={0}
            step={0.01}
            inputMode="decimal"
            value={form.fee}
            onChange={(event) => change({ fee: event.target.value })}
          />
        </Field>
      ) : null}
      {showBudget ? (
        <>
          <Field label="Project budget">
            <select
              value={form.budgetBy}
              onChange={(event) => change({ budgetBy: event.target.value })}
            >
              {Object.entries(BUDGET_BY_LABELS).map(([code, label]) => (
                <option key={code} value={code}>
                  {label}
                </option>
              ))}
            </select>
          </Field>
          {budgeted && !isTaskBudget(form.budgetBy) ? (
            <Field label={`Budget (${isHoursBudget(form.budgetBy) ? 'hours' : currency})`}>
              <input
                type="number"
                min={0}
                step={isHoursBudget(form.budgetBy) ? 0.25 : 0.01}
                inputMode="decimal"
                value={form.budgetAmount}
                onChange={(event) => change({ budgetAmount: event.target.value })}
              />
            </Field>
          ) : null}
          {budgeted ? (
            <>
              <Field label="Alert at (%)">
                <input
                  type="number"
                  min={0}
                  max={100}
                  inputMode="decimal"
                  value={form.alertPct}
                  onChange={(event) => change({ alertPct: event.target.value })}
                />
              </Field>
              <label className="field-check">
                <input
                  type="checkbox"
                  checked={form.monthly}
                  onChange={(event) => change({ monthly: event.target.checked })}
                />
                Monthly budget
              </label>
            </>
          ) : null}
        </>
      ) : null}
    </div>
  );
}

function PhasesStep({
  phases,
  change,
  clientsOn,
  phasesOn,
  budgetsOn,
  currency,
  setError,
}: {
  phases: PhaseDraft[];
  change: (next: PhaseDraft[]) => void;
  clientsOn: boolean;
  phasesOn: boolean;
  budgetsOn: boolean;
  currency: string;
  setError: (message: string | null) => void;
}) {
  const usable = clientsOn && phasesOn;
  const catalogRead = useQuery({ ...phaseCatalogQuery(), enabled: usable });
  const [chosen, setChosen] = useState('');
  const reorder = useReorder(phases, change);
  const full = phases.length >= MAX_PHASES;

  if (!clientsOn)
    return (
      <p className="hint">
        Project phases require client management. Continue to create a clientless project using
        project-level pricing.
      </p>
    );
  if (!phasesOn)
    return (
      <p className="hint">
        Project phases are not enabled for this workspace. Continue to create a project using
        project-level pricing.
      </p>
    );

  const used = new Set(phases.map((phase) => phase.catalog_phase_id).filter(Boolean));
  const available = (catalogRead.data ?? []).filter(
    (phase) => !phase.archivedAt && !used.has(phase.id),
  );
  const update = (id: string, patch: Partial<PhaseDraft>) =>
    change(phases.map((phase) => (phase.id === id ? { ...phase, ...patch } : phase)));

  const addExisting = () => {
    const phase = available.find((candidate) => candidate.id === chosen);
    if (!phase) return;
    const duplicate = duplicateDraftError(phases, phase.name);
    if (duplicate) {
      setError(duplicate);
      return;
    }
    change([...phases, newPhaseDraft(localDate(new Date()), phase)]);
    setChosen('');
  };

  return (
    <div className="wizard-phases">
      <div className="wizard-add-row">
        <label className="field">
          <span className="field-label">Add existing phase</span>
          {catalogRead.isPending ? (
            <span className="hint">Loading phases…</span>
          ) : catalogRead.isError ? (
            <span className="field-error">
              Could not load existing phases:{' '}
              {errorMessage(catalogRead.error, 'Failed to load phase catalog')}
            </span>
          ) : available.length === 0 ? (
            <span className="hint">No available phases</span>
          ) : (
            <select value={chosen} onChange={(event) => setChosen(event.target.value)}>
              <option value="">Select phase…</option>
              {available.map((phase) => (
                <option key={phase.id} value={phase.id}>
                  {phase.name}
                </option>
              ))}
            </select>
          )}
        </label>
        <button type="button" className="button" disabled={full || !chosen} onClick={addExisting}>
          + Add to project
        </button>
        <button
          type="button"
          className="button"
          disabled={full}
          onClick={() => change([...phases, newPhaseDraft()])}
        >
          + Add phase
        </button>
      </div>
      {reorder.liveRegion}
      {phases.length === 0 ? (
        <p className="hint">No phases added. Project-level pricing will apply.</p>
      ) : (
        <ol className="phase-drafts" aria-label="Phases">
          {phases.map((phase, index) => (
            <PhaseDraftCard
              key={phase.id}
              phase={phase}
              position={index + 1}
              update={(patch) => update(phase.id, patch)}
              remove={() => change(phases.filter((other) => other.id !== phase.id))}
              budgetsOn={budgetsOn}
              currency={currency}
              handle={<button {...reorder.handleProps(phase)} />}
              rowProps={reorder.rowProps(phase)}
              picked={reorder.pickedId === phase.id}
            />
          ))}
        </ol>
      )}
    </div>
  );
}

function PhaseDraftCard({
  phase,
  position,
  update,
  remove,
  budgetsOn,
  currency,
  handle,
  rowProps,
  picked,
}: {
  phase: PhaseDraft;
  position: number;
  update: (patch: Partial<PhaseDraft>) => void;
  remove: () => void;
  budgetsOn: boolean;
  currency: string;
  handle: ReactNode;
  rowProps: React.HTMLAttributes<HTMLLIElement> & { draggable: boolean };
  picked: boolean;
}) {
  const headingId = useId();
  const tm = phase.pricing_model === 'time_and_materials';
  const label = phase.name.trim() || `Phase ${position}`;
  return (
    <li
      {...rowProps}
      className={picked ? 'phase-draft picked' : 'phase-draft'}
      aria-labelledby={headingId}
    >
      <div className="phase-draft-head">
        {handle}
        <h3 id={headingId}>{label}</h3>
        <button type="button" className="button button-quiet" onClick={remove}>
          Remove <span className="visually-hidden">{label}</span>
        </button>
      </div>
      <div className="wizard-grid">
        <Field label="Phase name">
          <input
            value={phase.name}
            readOnly={phase.catalog_phase_id !== null}
            onChange={(event) => update({ name: event.target.value })}
          />
        </Field>
        <Field label="Pricing">
          <select
            value={phase.pricing_model}
            onChange={(event) =>
              update(withPricingModel(phase, event.target.value as PricingModel))
            }
          >
            <option value="time_and_materials">Time & materials</option>
            <option value="fixed_fee">Fixed fee</option>
          </select>
        </Field>
        {tm ? (
          <Field label="Rate source">
            <select
              value={phase.bill_by}
              onChange={(event) => update({ bill_by: event.target.value })}
            >
              <option value="project">Phase rate</option>
              <option value="tasks">Activity rates</option>
              <option value="people">Person rates</option>
              <option value="none">None</option>
            </select>
          </Field>
        ) : null}
        <Field label="Invoice timing">
          {tm ? (
            <select value="actuals" disabled>
              <option value="actuals">Actual time</option>
            </select>
          ) : (
            <select
              value={phase.invoice_by}
              onChange={(event) => update({ invoice_by: event.target.value })}
            >
              <option value="upfront">Upfront</option>
              <option value="completion">On completion</option>
            </select>
          )}
        </Field>
        {tm ? (
          <Field label={`Phase hourly rate (${currency})`}>
            <input
              type="number"
              min={0}
              step={0.01}
              value={phase.hourly_rate}
              onChange={(event) => update({ hourly_rate: event.target.value })}
            />
          </Field>
        ) : (
          <Field label={`Phase fixed fee (${currency})`}>
            <input
              type="number"
              min={0}
              step={0.01}
              value={phase.fixed_fee}
              onChange={(event) => update({ fixed_fee: event.target.value })}
            />
          </Field>
        )}
        <Field label="Commercial effective date">
          <input
            type="date"
            value={phase.effective_from}
            onChange={(event) => update({ effective_from: event.target.value })}
          />
        </Field>
        {budgetsOn ? (
          <label className="field-check">
            <input
              type="checkbox"
              checked={phase.has_budget}
              onChange={(event) => update({ has_budget: event.target.checked })}
            />
            Internal budget
          </label>
        ) : null}
        {budgetsOn && phase.has_budget ? (
          <>
            <Field label="Budget measure">
              <select
                value={phase.budget_measure}
                onChange={(event) =>
                  update({ budget_measure: event.target.value as BudgetMeasure })
                }
              >
                {Object.entries(MEASURE_LABELS).map(([code, text]) => (
                  <option key={code} value={code}>
                    {text}
                  </option>
                ))}
              </select>
            </Field>
            <Field
              label={`Budget amount (${phase.budget_measure === 'effort_hours' ? 'hours' : currency})`}
            >
              <input
                type="number"
                min={0}
                step={phase.budget_measure === 'effort_hours' ? 0.25 : 0.01}
                value={phase.budget_amount}
                onChange={(event) => update({ budget_amount: event.target.value })}
              />
            </Field>
            <Field label="Budget alert (%)">
              <input
                type="number"
                min={0}
                max={100}
                value={phase.budget_warning_percent}
                onChange={(event) => update({ budget_warning_percent: event.target.value })}
              />
            </Field>
            <Field label="Budget reset">
              <select
                value={phase.budget_reset_period}
                onChange={(event) =>
                  update({ budget_reset_period: event.target.value as 'none' | 'monthly' })
                }
              >
                <option value="none">No reset</option>
                <option value="monthly">Monthly</option>
              </select>
            </Field>
            <Field label="Budget effective date">
              <input
                type="date"
                value={phase.budget_effective_from}
                onChange={(event) => update({ budget_effective_from: event.target.value })}
              />
            </Field>
          </>
        ) : null}
      </div>
    </li>
  );
}

function Detail({ term, children }: { term: string; children: ReactNode }) {
  return (
    <>
      <dt>{term}</dt>
      <dd>{children}</dd>
    </>
  );
}

function ReviewStep({
  form,
  phases,
  clientName,
  currency,
}: {
  form: ProjectForm;
  phases: readonly PhaseDraft[];
  clientName: string | null;
  currency: string;
}) {
  return (
    <div className="wizard-review">
      <section aria-label="Project details">
        <h3>{form.name.trim()}</h3>
        <dl className="review-list">
          {clientName !== null ? <Detail term="Client">{clientName}</Detail> : null}
          <Detail term="Currency">{currency}</Detail>
          <Detail term="Pricing">{labelOf(TYPE_LABELS, form.type)}</Detail>
          <Detail term="Rate source">{reviewRateSourceLabel(form.billBy)}</Detail>
          {form.type === 'tm' && form.billBy === 'project' ? (
            <Detail term="Hourly rate">{reviewMoney(form.hourlyRate, currency)}</Detail>
          ) : null}
          {form.type === 'fixed' ? (
            <Detail term="Fixed fee">{reviewMoney(form.fee, currency)}</Detail>
          ) : null}
          <Detail term="Budget">{projectBudgetSummary(form, currency)}</Detail>
        </dl>
      </section>
      {phases.map((phase) => {
        const tm = phase.pricing_model === 'time_and_materials';
        return (
          <section key={phase.id} className="review-phase" aria-label={phase.name.trim()}>
            <h3>{phase.name.trim()}</h3>
            <dl className="review-list">
              <Detail term="Pricing">{tm ? 'Time & materials' : 'Fixed fee'}</Detail>
              {tm ? (
                <Detail term="Rate source">{reviewRateSourceLabel(phase.bill_by)}</Detail>
              ) : null}
              <Detail term="Invoice timing">
                {tm ? 'Actual time' : phase.invoice_by === 'upfront' ? 'Upfront' : 'On completion'}
              </Detail>
              <Detail term={tm ? 'Hourly rate' : 'Fixed fee'}>
                {reviewMoney(tm ? phase.hourly_rate : phase.fixed_fee, currency)}
              </Detail>
              <Detail term="Effective">{reviewDate(phase.effective_from)}</Detail>
              <Detail term="Internal budget">{phaseBudgetSummary(phase, currency)}</Detail>
            </dl>
          </section>
        );
      })}
    </div>
  );
}
