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
import { activeTasksQuery, type Activity } from '../../activities/api/tasks';
import { phaseCatalogQuery, type CatalogPhase } from '../../phases/api/phaseCatalog';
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
  amountText,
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
import { TemplateActivityTable } from './TemplateActivityTable';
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
  const catalogRead = useQuery(phaseCatalogQuery());
  const tasksRead = useQuery(activeTasksQuery);
  const [error, setError] = useState<string | null>(null);
  const templates = templatesRead.data ?? [];
  const loadFailure = [templatesRead, catalogRead, tasksRead].find((read) => read.isError)?.error;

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
      {loadFailure ? (
        <Banner variant="danger">
          {errorMessage(loadFailure, 'Failed to load project templates')}
        </Banner>
      ) : null}
      {error ? <Banner variant="danger">{error}</Banner> : null}
      {building ? (
        <TemplateBuilder
          canShare={canShare}
          catalog={(catalogRead.data ?? []).filter((phase) => !phase.archivedAt)}
          tasks={(tasksRead.data ?? []).filter((task) => !task.archivedAt)}
          onClose={closeBuilder}
        />
      ) : null}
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

/** One activity of the template being built, with its amounts as typed. */
interface ActivityRow {
  taskId: string;
  name: string;
  phaseId: string | null;
  billable: boolean;
  rate: string;
  budget: string;
}

const rowKey = (row: { taskId: string; phaseId: string | null }) =>
  `${row.taskId}\n${row.phaseId ?? ''}`;

/** What a newly picked activity brings: its entry type's billing, else its own flag, and its rate. */
function activityDefaults(task: Activity | undefined) {
  return {
    billable: task?.entryTypeBillable ?? task?.defaultBillable ?? true,
    rate: amountText(task?.defaultHourlyRateMinor, 100),
  };
}

function TemplateBuilder({
  canShare,
  catalog,
  tasks,
  onClose,
}: {
  canShare: boolean;
  catalog: readonly CatalogPhase[];
  tasks: readonly Activity[];
  onClose: () => void;
}) {
  const queryClient = useQueryClient();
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
  const [rows, setRows] = useState<ActivityRow[]>([]);
  const [pick, setPick] = useState({
    phaseId: '',
    taskId: '',
    billable: true,
    rate: '',
    budget: '',
  });
  const [addError, setAddError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const byActivity = isTaskBudget(budgetBy);
  const budgetUnit = budgetBy === 'task_hours' ? 'hours' : '$';
  const phaseName = (id: string | null) =>
    id === null ? 'No phase' : (catalog.find((phase) => phase.id === id)?.name ?? 'Phase');
  const takenInPhase = new Set(
    rows.filter((row) => row.phaseId === (pick.phaseId || null)).map((row) => row.taskId),
  );

  const togglePhase = (id: string, ticked: boolean) => {
    if (ticked) return setPhaseIds([...phaseIds, id]);
    // Activities bound to a phase the template no longer has go with it.
    setPhaseIds(phaseIds.filter((phaseId) => phaseId !== id));
    setRows(rows.filter((row) => row.phaseId !== id));
    if (pick.phaseId === id) setPick({ ...pick, phaseId: '', taskId: '' });
  };

  const addActivity = () => {
    const task = tasks.find((candidate) => candidate.id === pick.taskId);
    if (!task) return setAddError('Choose an activity to add');
    const row: ActivityRow = {
      taskId: task.id,
      name: task.name,
      phaseId: pick.phaseId || null,
      billable: pick.billable,
      rate: pick.rate,
      budget: byActivity ? pick.budget : '',
    };
    if (rows.some((existing) => rowKey(existing) === rowKey(row)))
      return setAddError('This activity has already been added to the selected phase');
    setAddError(null);
    setRows([...rows, row]);
    setPick({ phaseId: pick.phaseId, taskId: '', billable: true, rate: '', budget: '' });
  };

  const changeRow = (key: string, change: Partial<ActivityRow>) =>
    setRows(rows.map((row) => (rowKey(row) === key ? { ...row, ...change } : row)));

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (!name.trim()) return setError('Template name is required');
    const amounts = [rate, fee, budget, ...rows.flatMap((row) => [row.rate, row.budget])];
    if (!amounts.every((text) => isValidAmount(text))) return setError('Enter valid amounts.');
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
          activities: rows.map((row) => ({
            task_id: row.taskId,
            name: row.name,
            phase_id: row.phaseId,
            billable: row.billable,
            hourly_rate_minor: toMinor(row.rate),
            budget_amount: byActivity
              ? scaledAmount(row.budget, budgetBy === 'task_hours' ? 3600 : 100)
              : null,
          })),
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
              onChange={(event) => togglePhase(phase.id, event.target.checked)}
            />
            {phase.name}
          </label>
        ))}
      </fieldset>
      <fieldset className="card">
        <legend>Activities</legend>
        <div
          className="wizard-add-row"
          onKeyDown={(event) => {
            // Enter in the add row adds the activity rather than saving the whole template.
            if (event.key !== 'Enter' || !(event.target instanceof HTMLInputElement)) return;
            if (event.target.type === 'checkbox') return;
            event.preventDefault();
            addActivity();
          }}
        >
          <label className="field">
            <span className="field-label">Phase</span>
            <select
              value={pick.phaseId}
              onChange={(event) => setPick({ ...pick, phaseId: event.target.value, taskId: '' })}
            >
              <option value="">No phase</option>
              {phaseIds.map((id) => (
                <option key={id} value={id}>
                  {phaseName(id)}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">Activity</span>
            <select
              value={pick.taskId}
              onChange={(event) => {
                const taskId = event.target.value;
                const task = tasks.find((candidate) => candidate.id === taskId);
                setPick({ ...pick, taskId, ...activityDefaults(task) });
              }}
            >
              <option value="">— select —</option>
              {tasks.map((task) => (
                <option key={task.id} value={task.id} disabled={takenInPhase.has(task.id)}>
                  {task.name}
                  {takenInPhase.has(task.id) ? ' (already added)' : ''}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">Rate ($)</span>
            <input
              value={pick.rate}
              inputMode="decimal"
              onChange={(event) => setPick({ ...pick, rate: event.target.value })}
            />
          </label>
          {byActivity ? (
            <label className="field">
              <span className="field-label">Budget ({budgetUnit})</span>
              <input
                value={pick.budget}
                inputMode="decimal"
                onChange={(event) => setPick({ ...pick, budget: event.target.value })}
              />
            </label>
          ) : null}
          <label className="field-check">
            <input
              type="checkbox"
              checked={pick.billable}
              onChange={(event) => setPick({ ...pick, billable: event.target.checked })}
            />
            Billable
          </label>
          <button type="button" className="button" onClick={addActivity}>
            + Add activity
          </button>
        </div>
        <FormError message={addError} />
        {rows.length > 0 ? (
          <TemplateActivityTable
            rows={rows.map((row) => ({
              ...row,
              key: rowKey(row),
              phaseName: row.phaseId === null ? null : phaseName(row.phaseId),
            }))}
            label="Template activities"
            rateUnit="$"
            budget={{
              unit: budgetUnit,
              step: budgetBy === 'task_hours' ? 0.25 : 0.01,
              column: byActivity ? 'open' : 'hidden',
            }}
            onChange={changeRow}
            onRemove={(key) => setRows(rows.filter((other) => rowKey(other) !== key))}
          />
        ) : null}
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
