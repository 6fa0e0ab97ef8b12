import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { ArrowRight, Clock, Folder, ListChecks, Play, Square } from 'lucide-react';
import { useNavigate } from 'react-router';
import { useQuery } from '@tanstack/react-query';
import { activeTasksQuery } from '../../features/activities/api/tasks';
import { clientsQuery } from '../../features/clients/api/clients';
import { activeProjectsQuery } from '../../features/projects/api/projects';
import { stopTimer, timeEntriesQuery } from '../../features/time/api/timeEntries';
import { Modal } from '../../components/Modal';
import { useFeatures } from '../../lib/session/FeatureSettings';
import { useSession } from '../../lib/session/useSession';
import { isAdminOrManager } from '../../lib/session/types';
import { localDate } from '../../lib/format/dates';
import { OPEN_GLOBAL_ADD_TIME_EVENT } from '../../lib/navigation';
import { palettePages } from '../pages';
import { PALETTE_SECTIONS, filterPalette, type PaletteItem } from './palette';
import './palette.css';

/** A list the palette can use: failures and malformed answers count as empty. */
function listOf<T>(data: T[] | undefined): T[] {
  return Array.isArray(data) ? data : [];
}

const SECTION_ICONS = { Navigate: ArrowRight, Actions: Clock, Projects: Folder, Tasks: ListChecks };

export function CommandPalette({ onClose }: { onClose: () => void }) {
  const navigate = useNavigate();
  const session = useSession();
  const { enabled } = useFeatures();
  const role = session?.org.role;
  const staff = isAdminOrManager(role);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const [today] = useState(() => localDate(new Date()));
  // Projects and today's entries are read on every opening; activities and clients once
  // per page load.
  const projects = listOf(useQuery({ ...activeProjectsQuery, refetchOnMount: 'always' }).data);
  const tasks = listOf(useQuery(activeTasksQuery).data);
  const clients = listOf(useQuery({ ...clientsQuery, enabled: staff }).data);
  const todays = useQuery({
    ...timeEntriesQuery({ from: today, to: today, userId: session?.user.id }),
    refetchOnMount: 'always',
  });
  const timerRunning = listOf(todays.data).some((entry) => entry.isRunning);
  const [stopping, setStopping] = useState(false);
  const listId = useId();
  const listRef = useRef<HTMLUListElement>(null);

  const items = useMemo<PaletteItem[]>(() => {
    const go = (path: string) => () => {
      navigate(path);
      onClose();
    };
    const list: PaletteItem[] = palettePages({ role, enabled }).map((page) => ({
      id: `nav:${page.path}`,
      section: 'Navigate',
      label: page.label,
      run: go(page.path),
    }));
    if (timerRunning) {
      list.push({
        id: 'action:stop',
        section: 'Actions',
        label: 'Stop running timer',
        disabled: stopping,
        run: () => {
          setStopping(true);
          stopTimer()
            .then(() => onClose())
            .catch(() => go('/day')())
            .finally(() => setStopping(false));
        },
      });
    } else {
      list.push({ id: 'action:start', section: 'Actions', label: 'Start timer…', run: go('/day') });
    }
    list.push({ id: 'action:enter', section: 'Actions', label: 'Enter time', run: go('/day') });
    const clientNames = new Map(clients.map((client) => [client.id, client.name]));
    for (const project of projects) {
      const clientName = staff && project.clientId ? clientNames.get(project.clientId) : undefined;
      const sub = [clientName, project.code].filter(Boolean).join(' · ');
      list.push({
        id: `project:${project.id}`,
        section: 'Projects',
        label: project.name,
        sublabel: sub || undefined,
        searchText: [project.name, project.code, clientName].filter(Boolean).join(' '),
        accessibleLabel: `Open ${project.name} dashboard`,
        run: go(`/projects/${project.id}`),
        secondary: {
          label: 'Add time',
          run: () => {
            window.dispatchEvent(
              new CustomEvent(OPEN_GLOBAL_ADD_TIME_EVENT, { detail: { projectId: project.id } }),
            );
            onClose();
          },
        },
      });
    }
    for (const task of tasks) {
      list.push({
        id: `task:${task.id}`,
        section: 'Tasks',
        label: task.name,
        run: go('/settings/activities'),
      });
    }
    return list;
  }, [role, staff, enabled, timerRunning, stopping, projects, tasks, clients, navigate, onClose]);

  const results = useMemo(() => filterPalette(items, query), [items, query]);
  const active = Math.min(selected, Math.max(0, results.length - 1));

  useEffect(() => {
    listRef.current
      ?.querySelector(`[data-index="${active}"]`)
      ?.scrollIntoView?.({ block: 'nearest' });
  }, [active]);

  const onKeyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (results.length === 0) return;
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setSelected((active + 1) % results.length);
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setSelected((active - 1 + results.length) % results.length);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const item = results[active];
      if (item && !item.disabled) item.run();
    }
  };

  return (
    <Modal title="Command palette" hideTitle onClose={onClose} className="palette" size="large">
      <input
        className="palette-input"
        data-autofocus
        role="combobox"
        aria-expanded="true"
        aria-controls={listId}
        aria-activedescendant={results[active] ? `${listId}-${active}` : undefined}
        aria-label="Search pages, projects and activities"
        placeholder="Jump to a page, project, or task…"
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          setSelected(0);
        }}
        onKeyDown={onKeyDown}
      />
      {results.length === 0 ? (
        <p className="palette-empty">No matches for “{query}”</p>
      ) : (
        <ul id={listId} ref={listRef} role="listbox" aria-label="Results" className="palette-list">
          {PALETTE_SECTIONS.map((section) => {
            const inSection = results
              .map((item, index) => ({ item, index }))
              .filter(({ item }) => item.section === section);
            if (inSection.length === 0) return null;
            const Icon = SECTION_ICONS[section];
            return (
              <li key={section} role="presentation">
                <p className="palette-section" aria-hidden>
                  {section}
                </p>
                <ul role="group" aria-label={section}>
                  {inSection.map(({ item, index }) => (
                    <li
                      key={item.id}
                      id={`${listId}-${index}`}
                      data-index={index}
                      role="option"
                      aria-selected={index === active}
                      aria-disabled={item.disabled || undefined}
                      className={`palette-item${index === active ? ' is-active' : ''}`}
                      onMouseMove={() => setSelected(index)}
                    >
                      <button
                        type="button"
                        className="palette-run"
                        tabIndex={-1}
                        disabled={item.disabled}
                        aria-label={item.accessibleLabel}
                        onClick={item.run}
                      >
                        {item.id === 'action:stop' ? (
                          <Square aria-hidden size={16} />
                        ) : item.id === 'action:start' ? (
                          <Play aria-hidden size={16} />
                        ) : (
                          <Icon aria-hidden size={16} />
                        )}
                        <span className="palette-label">{item.label}</span>
                        {item.sublabel ? (
                          <span className="palette-sublabel">{item.sublabel}</span>
                        ) : null}
                        {item.section === 'Projects' ? (
                          <span className="palette-hint">Dashboard</span>
                        ) : null}
                      </button>
                      {item.secondary ? (
                        <button
                          type="button"
                          className="palette-secondary"
                          tabIndex={-1}
                          onClick={item.secondary.run}
                        >
                          {item.secondary.label}
                        </button>
                      ) : null}
                    </li>
                  ))}
                </ul>
              </li>
            );
          })}
        </ul>
      )}
    </Modal>
  );
}
