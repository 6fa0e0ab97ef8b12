import { memo, useCallback, useMemo, useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Link, useSearchParams } from 'react-router';
import { FolderKanban } from 'lucide-react';
import { ConfirmDialog } from '../../../components/Dialogs';
import {
  isListStatus,
  StatusFilter,
  usePersistedStatus,
  type ListStatus,
} from '../../../components/StatusFilter';
import {
  Banner,
  EmptyState,
  FilterToolbar,
  PageBody,
  PageHeader,
} from '../../../components/PageChrome';
import { errorMessage } from '../../../lib/api/errors';
import { useMountedRead } from '../../../lib/api/useMountedRead';
import { useFeatures } from '../../../lib/session/FeatureSettings';
import { isAdminOrManager } from '../../../lib/session/types';
import { useSession } from '../../../lib/session/useSession';
import { clientsQuery, type Client } from '../../clients/api/clients';
import { archiveProject } from '../api/archiveProject';
import { PROJECTS_KEY, projectListQuery, type Project } from '../api/projects';
import { unarchiveProject } from '../api/unarchiveProject';
import { useProgressiveRows } from '../hooks/useProgressiveRows';
import { useProjectList } from '../hooks/useProjectList';
import {
  BILL_BY_LABELS,
  DEFAULT_SORT,
  labelOf,
  nextSort,
  TYPE_LABELS,
  type IndexedProject,
  type SortKey,
  type SortState,
} from '../rules';
import { NewProjectDialog } from './NewProjectDialog';
import '../../../components/records.css';
import './projects.css';

const NO_CLIENTS: Client[] = [];
const NO_PROJECTS: Project[] = [];

const COLUMNS: { key: SortKey; label: string }[] = [
  { key: 'project', label: 'Project' },
  { key: 'client', label: 'Client' },
  { key: 'type', label: 'Type' },
  { key: 'billBy', label: 'Bill by' },
  { key: 'status', label: 'Status' },
];

/**
 * The status filter lives in the address, so a reload or a shared link shows the same
 * list; the last choice is also remembered for the next visit without one.
 */
function useStatusFilter() {
  const [params, setParams] = useSearchParams();
  const [remembered, remember] = usePersistedStatus('projects.status');
  const fromUrl = params.get('status');
  const status: ListStatus = isListStatus(fromUrl) ? fromUrl : remembered;
  const change = useCallback(
    (next: ListStatus) => {
      remember(next);
      setParams(
        (current) => {
          const updated = new URLSearchParams(current);
          if (next === 'active') updated.delete('status');
          else updated.set('status', next);
          return updated;
        },
        { replace: true },
      );
    },
    [remember, setParams],
  );
  return [status, change] as const;
}

type PendingChange = { kind: 'archive' | 'unarchive'; project: Project };

export function ProjectsPage() {
  const session = useSession();
  const canManage = isAdminOrManager(session?.org.role);
  const features = useFeatures();
  const clientsOn = features.enabled('clients');
  const queryClient = useQueryClient();

  const [status, setStatus] = useStatusFilter();
  const [search, setSearch] = useState('');
  const [clientId, setClientId] = useState('');
  const [type, setType] = useState('');
  const [sort, setSort] = useState<SortState>(DEFAULT_SORT);
  const [pending, setPending] = useState<PendingChange | null>(null);
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);

  const { query: projectsRead, waiting } = useMountedRead(projectListQuery(status));
  const clientsRead = useQuery({ ...clientsQuery, enabled: clientsOn });
  const projects = projectsRead.data ?? NO_PROJECTS;
  const clients = clientsOn ? (clientsRead.data ?? NO_CLIENTS) : NO_CLIENTS;
  const clientNames = useMemo(
    () => new Map(clients.map((client) => [client.id, client.name])),
    [clients],
  );
  const filters = useMemo(() => ({ search, clientId, type }), [search, clientId, type]);
  const rows = useProjectList(projects, clientNames, sort, filters);
  const shownRows = useProgressiveRows(rows);

  const filtered = status !== 'active' || search !== '' || clientId !== '' || type !== '';
  const clearFilters = () => {
    setSearch('');
    setClientId('');
    setType('');
    setStatus('active');
  };

  const onSort = useCallback((key: SortKey) => setSort((current) => nextSort(current, key)), []);
  const onChange = useCallback((change: PendingChange) => {
    setActionError(null);
    setPending(change);
  }, []);

  const confirmChange = async () => {
    if (!pending) return;
    setBusy(true);
    try {
      if (pending.kind === 'archive') await archiveProject(pending.project.id);
      else await unarchiveProject(pending.project.id);
      setPending(null);
    } catch (error) {
      setActionError(
        errorMessage(
          error,
          pending.kind === 'archive' ? 'Failed to archive project' : 'Failed to unarchive project',
        ),
      );
      setPending(null);
    } finally {
      setBusy(false);
      await queryClient.invalidateQueries({ queryKey: PROJECTS_KEY });
    }
  };

  const loadError = projectsRead.isError
    ? errorMessage(projectsRead.error, 'Failed to load projects')
    : null;

  return (
    <PageBody width="wide">
      <PageHeader
        title="Projects"
        actions={
          canManage ? (
            <>
              <Link className="button" to="/settings/project-templates?new=1">
                New template
              </Link>
              <button
                type="button"
                className="button button-primary"
                onClick={() => setCreating(true)}
              >
                + New project
              </button>
            </>
          ) : null
        }
      />
      {loadError ? <Banner variant="danger">{loadError}</Banner> : null}
      {actionError ? (
        <Banner variant="danger" onDismiss={() => setActionError(null)}>
          {actionError}
        </Banner>
      ) : null}
      <FilterToolbar label="Project filters">
        <label className="field field-inline">
          <span className="field-label">Search</span>
          <input
            type="search"
            value={search}
            placeholder="Name, code or client"
            onChange={(event) => setSearch(event.target.value)}
          />
        </label>
        {clientsOn ? (
          <label className="field field-inline">
            <span className="field-label">Client</span>
            <select value={clientId} onChange={(event) => setClientId(event.target.value)}>
              <option value="">All clients</option>
              {clients.map((client) => (
                <option key={client.id} value={client.id}>
                  {client.name}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        <label className="field field-inline">
          <span className="field-label">Type</span>
          <select value={type} onChange={(event) => setType(event.target.value)}>
            <option value="">All types</option>
            {Object.entries(TYPE_LABELS).map(([code, label]) => (
              <option key={code} value={code}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <StatusFilter value={status} onChange={setStatus} />
        {filtered ? (
          <button type="button" className="button button-quiet" onClick={clearFilters}>
            Clear filters
          </button>
        ) : null}
      </FilterToolbar>

      {waiting && !loadError ? (
        <p role="status">Loading projects…</p>
      ) : loadError ? null : projects.length === 0 && !filtered ? (
        <EmptyState
          icon={FolderKanban}
          title="No projects yet"
          description={
            clientsOn
              ? 'Create your first project to start tracking time and billing clients.'
              : 'Create your first project to start tracking time.'
          }
        />
      ) : (
        <>
          <p className="projects-count" role="status">
            Showing {rows.length} of {projects.length} projects
          </p>
          {rows.length === 0 ? (
            <EmptyState
              title="No projects match your filters."
              action={
                <button type="button" className="button" onClick={clearFilters}>
                  Clear filters
                </button>
              }
            />
          ) : (
            <div className="table-scroll">
              <table className="data-table">
                <thead>
                  <tr>
                    {COLUMNS.map((column) => (
                      <SortHeading key={column.key} column={column} sort={sort} onSort={onSort} />
                    ))}
                    {canManage ? (
                      <th scope="col">
                        <span className="visually-hidden">Actions</span>
                      </th>
                    ) : null}
                  </tr>
                </thead>
                <tbody>
                  {shownRows.map((row) => (
                    <ProjectRow
                      key={row.project.id}
                      row={row}
                      showClient={clientsOn}
                      canManage={canManage}
                      onChange={onChange}
                    />
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </>
      )}

      {pending?.kind === 'archive' ? (
        <ConfirmDialog
          title={`Archive “${pending.project.name}”?`}
          body="The project will be hidden from active lists. Its time entries and history will be retained, and you can unarchive it later."
          confirmLabel="Archive"
          busy={busy}
          onCancel={() => setPending(null)}
          onConfirm={() => void confirmChange()}
        />
      ) : null}
      {pending?.kind === 'unarchive' ? (
        <ConfirmDialog
          title={`Unarchive “${pending.project.name}”?`}
          body="The project will show in active lists again."
          confirmLabel="Unarchive"
          danger={false}
          busy={busy}
          onCancel={() => setPending(null)}
          onConfirm={() => void confirmChange()}
        />
      ) : null}
      {creating ? <NewProjectDialog onClose={() => setCreating(false)} /> : null}
    </PageBody>
  );
}

const SortHeading = memo(function SortHeading({
  column,
  sort,
  onSort,
}: {
  column: { key: SortKey; label: string };
  sort: SortState;
  onSort: (key: SortKey) => void;
}) {
  const active = sort.key === column.key;
  const ariaSort = active ? (sort.direction === 'asc' ? 'ascending' : 'descending') : 'none';
  return (
    <th scope="col" aria-sort={ariaSort}>
      <button type="button" className="sort-button" onClick={() => onSort(column.key)}>
        {column.label}
        {active ? (sort.direction === 'asc' ? ' ↑' : ' ↓') : ''}
      </button>
    </th>
  );
});

/** One row; unchanged rows are not rendered again while the filters change. */
const ProjectRow = memo(function ProjectRow({
  row,
  showClient,
  canManage,
  onChange,
}: {
  row: IndexedProject<Project>;
  showClient: boolean;
  canManage: boolean;
  onChange: (change: PendingChange) => void;
}) {
  const { project } = row;
  const archived = row.status === 'archived';
  return (
    <tr className={archived ? 'row-archived' : undefined}>
      <td>
        <Link to={`/projects/${encodeURIComponent(project.id)}`}>{project.name}</Link>
        {project.code ? <span className="project-code">{project.code}</span> : null}
      </td>
      <td>{showClient ? row.clientName || '—' : '—'}</td>
      <td>{labelOf(TYPE_LABELS, project.type)}</td>
      <td>{labelOf(BILL_BY_LABELS, project.billBy)}</td>
      <td>
        <span className={archived ? 'badge badge-muted' : 'badge badge-success'}>
          {archived ? 'Archived' : 'Active'}
        </span>
      </td>
      {canManage ? (
        <td className="row-actions">
          <button
            type="button"
            className="button button-quiet"
            aria-label={`${archived ? 'Unarchive' : 'Archive'} ${project.name}`}
            onClick={() => onChange({ kind: archived ? 'unarchive' : 'archive', project })}
          >
            {archived ? 'Unarchive' : 'Archive'}
          </button>
        </td>
      ) : null}
    </tr>
  );
});
