import { useRef, useState, type FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useSearchParams } from 'react-router';
import { FileStack } from 'lucide-react';
import { FormError } from '../../../components/FormError';
import { useConfirmedRemoval } from '../../../components/useConfirmedRemoval';
import { Banner, EmptyState, PageBody, PageHeader } from '../../../components/PageChrome';
import { errorMessage } from '../../../lib/api/errors';
import { formatDate } from '../../../lib/format/dates';
import { isAdminOrManager } from '../../../lib/session/types';
import { useSession } from '../../../lib/session/useSession';
import { phaseCatalogQuery } from '../../phases/api/phaseCatalog';
import { archiveProjectTemplate } from '../api/archiveProjectTemplate';
import { createProjectTemplate } from '../api/createProjectTemplate';
import {
  PROJECT_TEMPLATES_KEY,
  projectTemplatesQuery,
  type ProjectTemplate,
} from '../api/projectTemplates';
import type { TemplateVisibility } from '../api/templateFromProject';
import { templateSetup } from '../templates';
import {
  BILL_BY_LABELS,
  BUDGET_BY_LABELS,
  isHoursBudget,
  isTaskBudget,
  isValidAmount,
  parseAmount,
  scaledAmount,
  toMinor,
  TYPE_LABELS,
} from '../rules';
import { VisibilityField } from './VisibilityField';
import '../../../components/records.css';
import './projects.css';

export function ProjectTemplatesPage() {
  const queryClient = useQueryClient();
  const session = useSession();
  const canShare = isAdminOrManager(session?.org.role);
  const [params, setParams] = useSearchParams();
  const [building, setBuilding] = useState(params.get('new') === '1');
  const templatesRead = useQuery(projectTemplatesQuery);
  const [error, setError] = useState<string | null>(null);
  const templates = templatesRead.data ?? [];

  const list = useRef<HTMLElement>(null);
  const archive = useConfirmedRemoval<ProjectTemplate>({
    title: (template) => `Archive template "${template.name}"?`,
    confirmLabel: 'Archive',
    fallback: 'Failed to archive template',
    remove: (template) =>
      archiveProjectTemplate(template.id).then(() =>
        queryClient.invalidateQueries({ queryKey: PROJECT_TEMPLATES_KEY }),
      ),
    setError,
    focusAfter: list,
  });

  const closeBuilder = () => {
    setBuilding(false);
    if (params.has('new')) setParams({}, { replace: true });
  };

  return (
    <PageBody>
      <PageHeader
        eyebrow="Settings"
        title="Project templates"
        actions={
          building ? null : (
            <button
              type="button"
              className="button button-primary"
              onClick={() => setBuilding(true)}
            >
              Build a template from scratch
            </button>
          )
        }
      />
      {templatesRead.isError ? (
        <Banner variant="danger">
          {errorMessage(templatesRead.error, 'Failed to load project templates')}
        </Banner>
      ) : null}
      {error ? <Banner variant="danger">{error}</Banner> : null}
      {building ? <TemplateBuilder canShare={canShare} onClose={closeBuilder} /> : null}
      <section ref={list} tabIndex={-1} aria-label="Template list">
        {templatesRead.isPending ? (
          <p role="status">Loading templates…</p>
        ) : templates.length === 0 ? (
          <EmptyState
            icon={FileStack}
            title="No project templates yet"
            description="Build one from scratch here, or save a well-configured project as a template."
          />
        ) : (
          <div className="table-scroll">
            <table className="data-table" aria-label="Project templates">
              <thead>
                <tr>
                  <th scope="col">Template</th>
                  <th scope="col">Access</th>
                  <th scope="col">Setup</th>
                  <th scope="col">Last used</th>
                  <th scope="col">
                    <span className="visually-hidden">Actions</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {templates.map((template) => (
                  <tr key={template.id}>
                    <td>
                      <strong>{template.name}</strong>
                      {template.description ? (
                        <div className="hint">{template.description}</div>
                      ) : null}
                    </td>
                    <td>
                      <span className="badge">
                        {template.visibility === 'shared' ? 'Everyone' : 'Only me'}
                      </span>
                    </td>
                    <td>{templateSetup(template.definition)}</td>
                    <td>{formatDate(template.lastUsedAt?.slice(0, 10), 'Never')}</td>
                    <td className="row-actions">
                      <button
                        type="button"
                        className="button button-quiet"
                        aria-label={`Archive ${template.name}`}
                        onClick={() => archive.ask(template)}
                      >
                        Archive
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>
      {archive.dialog}
    </PageBody>
  );
}

function TemplateBuilder({ canShare, onClose }: { canShare: boolean; onClose: () => void }) {
  const queryClient = useQueryClient();
  const catalogRead = useQuery(phaseCatalogQuery());
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [visibility, setVisibility] = useState<TemplateVisibility>('personal');
  const [type, setType] = useState('fixed');
  const [billBy, setBillBy] = useState('project');
  const [rate, setRate] = useState('');
  const [fee, setFee] = useState('');
  const [budgetBy, setBudgetBy] = useState('none');
  const [budget, setBudget] = useState('');
  const [alert, setAlert] = useState('');
  const [monthly, setMonthly] = useState(false);
  const [phaseIds, setPhaseIds] = useState<string[]>([]);
  const [requirePm, setRequirePm] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const catalog = (catalogRead.data ?? []).filter((phase) => !phase.archivedAt);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (!name.trim()) return setError('Template name is required');
    if (![rate, fee, budget].every((text) => isValidAmount(text)))
      return setError('Enter valid amounts.');
    setBusy(true);
    setError(null);
    const budgeted = budgetBy !== 'none' && !isTaskBudget(budgetBy);
    try {
      await createProjectTemplate({
        name: name.trim(),
        description: description.trim() || null,
        visibility,
        definition: {
          schema_version: 1,
          project: {
            type,
            bill_by: billBy,
            hourly_rate_minor: type === 'tm' && billBy === 'project' ? toMinor(rate) : null,
            fee_minor: type === 'fixed' ? toMinor(fee) : null,
            budget_by: budgetBy,
            budget_amount: budgeted
              ? scaledAmount(budget, isHoursBudget(budgetBy) ? 3600 : 100)
              : null,
            budget_is_monthly: budgetBy !== 'none' && monthly,
            over_budget_pct: budgetBy !== 'none' && alert.trim() ? parseAmount(alert) : null,
            notes: null,
          },
          phases: phaseIds.map((id, index) => ({
            phase_id: id,
            name: catalog.find((phase) => phase.id === id)?.name ?? '',
            sort_order: index,
          })),
          activities: [],
          require_project_manager: requirePm,
        },
      });
      await queryClient.invalidateQueries({ queryKey: PROJECT_TEMPLATES_KEY });
      onClose();
    } catch (failed) {
      setError(errorMessage(failed, 'Failed to save template'));
      setBusy(false);
    }
  };

  return (
    <form className="card" noValidate onSubmit={(event) => void save(event)}>
      <h2>Build a template from scratch</h2>
      <label className="field">
        <span className="field-label">Template name</span>
        <input value={name} autoFocus onChange={(event) => setName(event.target.value)} />
      </label>
      <label className="field">
        <span className="field-label">Description</span>
        <textarea value={description} onChange={(event) => setDescription(event.target.value)} />
      </label>
      <VisibilityField value={visibility} onChange={setVisibility} canShare={canShare} />
      <div className="wizard-grid">
        <label className="field">
          <span className="field-label">Type</span>
          <select value={type} onChange={(event) => setType(event.target.value)}>
            {Object.entries(TYPE_LABELS).map(([code, label]) => (
              <option key={code} value={code}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="field-label">Bill by</span>
          <select value={billBy} onChange={(event) => setBillBy(event.target.value)}>
            {Object.entries(BILL_BY_LABELS).map(([code, label]) => (
              <option key={code} value={code}>
                {label}
              </option>
            ))}
          </select>
        </label>
        {type === 'tm' && billBy === 'project' ? (
          <label className="field">
            <span className="field-label">Hourly rate ($)</span>
            <input type="number" min={0} value={rate} onChange={(e) => setRate(e.target.value)} />
          </label>
        ) : null}
        {type === 'fixed' ? (
          <label className="field">
            <span className="field-label">Fixed fee ($)</span>
            <input type="number" min={0} value={fee} onChange={(e) => setFee(e.target.value)} />
          </label>
        ) : null}
        <label className="field">
          <span className="field-label">Budget by</span>
          <select value={budgetBy} onChange={(event) => setBudgetBy(event.target.value)}>
            {Object.entries(BUDGET_BY_LABELS).map(([code, label]) => (
              <option key={code} value={code}>
                {label}
              </option>
            ))}
          </select>
        </label>
        {budgetBy !== 'none' && !isTaskBudget(budgetBy) ? (
          <label className="field">
            <span className="field-label">
              Budget amount ({isHoursBudget(budgetBy) ? 'hours' : '$'})
            </span>
            <input
              type="number"
              min={0}
              value={budget}
              onChange={(e) => setBudget(e.target.value)}
            />
          </label>
        ) : null}
        {budgetBy !== 'none' ? (
          <>
            <label className="field">
              <span className="field-label">Alert at (%)</span>
              <input
                type="number"
                min={0}
                max={100}
                value={alert}
                onChange={(e) => setAlert(e.target.value)}
              />
            </label>
            <label className="field-check">
              <input
                type="checkbox"
                checked={monthly}
                onChange={(e) => setMonthly(e.target.checked)}
              />
              Monthly budget
            </label>
          </>
        ) : null}
      </div>
      <fieldset className="card">
        <legend>Phases</legend>
        {catalog.map((phase) => (
          <label key={phase.id} className="field-check">
            <input
              type="checkbox"
              checked={phaseIds.includes(phase.id)}
              onChange={(event) =>
                setPhaseIds(
                  event.target.checked
                    ? [...phaseIds, phase.id]
                    : phaseIds.filter((id) => id !== phase.id),
                )
              }
            />
            {phase.name}
          </label>
        ))}
      </fieldset>
      <label className="field-check">
        <input
          type="checkbox"
          checked={requirePm}
          onChange={(event) => setRequirePm(event.target.checked)}
        />
        Ask for a project manager when this template is used
      </label>
      <FormError message={error} />
      <div className="modal-actions">
        <button type="button" className="button" onClick={onClose} disabled={busy}>
          Cancel
        </button>
        <button type="submit" className="button button-primary" disabled={busy}>
          {busy ? 'Saving…' : 'Save template'}
        </button>
      </div>
    </form>
  );
}
