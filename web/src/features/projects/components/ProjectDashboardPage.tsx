import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate, useParams } from 'react-router';
import { ConfirmDialog } from '../../../components/Dialogs';
import { Banner, PageBody, PageHeader, TabBar } from '../../../components/PageChrome';
import { errorMessage } from '../../../lib/api/errors';
import { formatDate } from '../../../lib/format/dates';
import { formatMoney, formatPlainAmount } from '../../../lib/format/money';
import { useFeatures } from '../../../lib/session/FeatureSettings';
import { isAdminOrManager } from '../../../lib/session/types';
import { useSession } from '../../../lib/session/useSession';
import { clientsQuery } from '../../clients/api/clients';
import { archiveProject } from '../api/archiveProject';
import { PROJECTS_KEY, projectQuery, type ProjectDetail } from '../api/projects';
import { unarchiveProject } from '../api/unarchiveProject';
import {
  BILL_BY_LABELS,
  BUDGET_BY_LABELS,
  isHoursBudget,
  isTaskBudget,
  labelOf,
  TYPE_LABELS,
} from '../rules';
import { ActivityAllocations } from './ActivityAllocations';
import { PeopleAllocations } from './PeopleAllocations';
import { ProjectPhasesEditor } from './ProjectPhasesEditor';
import { SaveAsTemplateDialog } from './SaveAsTemplateDialog';
import '../../../components/records.css';
import './projects.css';

function money(minor: number | null | undefined, currency: string | null | undefined) {
  if (minor === null || minor === undefined) return 'Not set';
  if (!currency) return formatPlainAmount(minor);
  try {
    return formatMoney(minor, currency.toUpperCase());
  } catch {
    return `${currency.toUpperCase()} ${(minor / 100).toFixed(2)}`;
  }
}

function budgetText(project: ProjectDetail): string {
  const budgetBy = project.budgetBy ?? 'none';
  if (budgetBy === 'none') return 'No project budget';
  const parts = [labelOf(BUDGET_BY_LABELS, budgetBy)];
  if (
    !isTaskBudget(budgetBy) &&
    project.budgetAmount !== null &&
    project.budgetAmount !== undefined
  )
    parts.push(
      isHoursBudget(budgetBy)
        ? `${project.budgetAmount / 3600} hours`
        : money(project.budgetAmount, project.effectiveCurrency),
    );
  if (project.budgetIsMonthly) parts.push('Monthly');
  if (project.overBudgetPct !== null && project.overBudgetPct !== undefined)
    parts.push(`Alert at ${project.overBudgetPct}%`);
  return parts.join(' · ');
}

const SECTIONS = [
  { id: 'phases', label: 'Phases & activities' },
  { id: 'team', label: 'Team' },
];

export function ProjectDashboardPage() {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const session = useSession();
  const canManage = isAdminOrManager(session?.org.role);
  const features = useFeatures();
  const clientsOn = features.enabled('clients');
  const phasesOn = features.enabled('project_phases');
  const budgetsOn = features.enabled('budgets');
  const queryClient = useQueryClient();
  const projectRead = useQuery(projectQuery(id));
  const clientsRead = useQuery({ ...clientsQuery, enabled: clientsOn });
  const [section, setSection] = useState('phases');
  const [saving, setSaving] = useState(false);
  const [archiving, setArchiving] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const project = projectRead.data;
  const back = { label: 'Projects', onClick: () => void navigate('/projects') };
  if (projectRead.isError)
    return (
      <PageBody>
        <PageHeader title="Project" back={back} />
        <Banner variant="danger">
          {errorMessage(projectRead.error, 'Failed to load project')}
        </Banner>
      </PageBody>
    );
  if (!project)
    return (
      <PageBody>
        <PageHeader title="Project" back={back} />
        <p role="status">Loading project…</p>
      </PageBody>
    );

  const archived = Boolean(project.archivedAt);
  const clientName = clientsRead.data?.find((client) => client.id === project.clientId)?.name;
  const editor = canManage || project.viewerIsPm === true;

  const toggleArchive = async () => {
    setBusy(true);
    setError(null);
    try {
      if (archived) await unarchiveProject(project.id);
      else await archiveProject(project.id);
      await queryClient.invalidateQueries({ queryKey: PROJECTS_KEY });
    } catch (failed) {
      setError(
        errorMessage(
          failed,
          archived ? 'Failed to unarchive project' : 'Failed to archive project',
        ),
      );
    } finally {
      setBusy(false);
      setArchiving(false);
    }
  };

  return (
    <PageBody width="wide">
      <PageHeader
        title={project.name}
        back={back}
        badges={
          <span className={archived ? 'badge' : 'badge badge-success'}>
            {archived ? 'Archived' : 'Active'}
          </span>
        }
        actions={
          canManage ? (
            <>
              <button type="button" className="button" onClick={() => setSaving(true)}>
                Save as template
              </button>
              <button
                type="button"
                className="button"
                disabled={busy}
                onClick={() => (archived ? void toggleArchive() : setArchiving(true))}
              >
                {archived ? 'Unarchive' : 'Archive'}
              </button>
            </>
          ) : null
        }
      />
      {error ? <Banner variant="danger">{error}</Banner> : null}
      <section className="card" aria-label="Project details">
        <dl className="review-list project-details">
          {project.code ? (
            <>
              <dt>Code</dt>
              <dd>{project.code}</dd>
            </>
          ) : null}
          {clientsOn ? (
            <>
              <dt>Client</dt>
              <dd>{clientName ?? '—'}</dd>
            </>
          ) : null}
          <dt>Type</dt>
          <dd>{labelOf(TYPE_LABELS, project.type)}</dd>
          <dt>Bill by</dt>
          <dd>{labelOf(BILL_BY_LABELS, project.billBy)}</dd>
          {project.type === 'tm' && project.billBy === 'project' ? (
            <>
              <dt>Hourly rate</dt>
              <dd>{money(project.hourlyRateMinor, project.effectiveCurrency)}</dd>
            </>
          ) : null}
          {project.type === 'fixed' ? (
            <>
              <dt>Fixed fee</dt>
              <dd>{money(project.feeMinor, project.effectiveCurrency)}</dd>
            </>
          ) : null}
          <dt>Currency</dt>
          <dd>{project.effectiveCurrency?.toUpperCase() ?? '—'}</dd>
          {budgetsOn ? (
            <>
              <dt>Budget</dt>
              <dd>{budgetText(project)}</dd>
            </>
          ) : null}
          <dt>Dates</dt>
          <dd>
            {formatDate(project.startsOn, 'Not set')} – {formatDate(project.endsOn, 'Not set')}
          </dd>
        </dl>
      </section>
      <TabBar tabs={SECTIONS} active={section} onChange={setSection} label="Project sections" />
      <div role="tabpanel" aria-labelledby={`tab-${section}`} className="project-section">
        {section === 'phases' ? (
          editor ? (
            <>
              {phasesOn ? <ProjectPhasesEditor project={project} /> : null}
              <ActivityAllocations project={project} phasesOn={phasesOn} budgetsOn={budgetsOn} />
            </>
          ) : (
            <p className="hint">
              Ask an admin or manager to change this project’s phases and activities.
            </p>
          )
        ) : editor ? (
          <PeopleAllocations project={project} budgetsOn={budgetsOn} canSeeCost={canManage} />
        ) : (
          <p className="hint">Ask an admin or manager to change who works on this project.</p>
        )}
      </div>
      {saving ? (
        <SaveAsTemplateDialog
          project={project}
          canShare={canManage}
          onClose={() => setSaving(false)}
        />
      ) : null}
      {archiving ? (
        <ConfirmDialog
          title={`Archive “${project.name}”?`}
          body="The project will be hidden from active lists. Its time entries and history will be retained, and you can unarchive it later."
          confirmLabel="Archive"
          busy={busy}
          onCancel={() => setArchiving(false)}
          onConfirm={() => void toggleArchive()}
        />
      ) : null}
    </PageBody>
  );
}
