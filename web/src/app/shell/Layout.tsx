import { Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Menu, Moon, Search, Sun, X, LogOut } from 'lucide-react';
import { NavLink, useNavigate } from 'react-router';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { currentUserFlagsQuery } from '../../features/auth/api/auth';
import { clientSummaryQuery } from '../../features/clients/api/clients';
import {
  getMyWorkReportConfig,
  MY_WORK_CONFIG_CHANGED_EVENT,
} from '../../features/mywork/api/myWork';
import { useFeatures } from '../../lib/session/FeatureSettings';
import { useSession } from '../../lib/session/useSession';
import { isAdminOrManager } from '../../lib/session/types';
import { signOut } from '../../lib/session/session';
import {
  readAppliedTheme,
  THEME_CHANGE_EVENT,
  toggleTheme,
  type Theme,
} from '../../lib/theme/theme';
import { OPEN_GLOBAL_ADD_TIME_EVENT } from '../../lib/navigation';
import { lockScroll, trapTab, focusableWithin } from '../../lib/focus';
import { sidebarGroups } from '../pages';
import { lazyPage } from '../lazyPage';
import { OfflineBanner } from '../../components/OfflineBanner';
import { Wordmark } from '../../components/Wordmark';
import './shell.css';

export const NARROW_QUERY = '(max-width: 860px)';

/**
 * The palette and what it reads are not part of the first screen: its module loads when
 * the browser is idle after the shell appears, or at the latest when it is first opened.
 */
export const CommandPalette = lazyPage<'CommandPalette', { onClose: () => void }>(
  () => import('./CommandPalette'),
  'CommandPalette',
);
/** The add-time dialog any page can ask for; its module comes with the Day view's form. */
export const GlobalAddTimeDialog = lazyPage<
  'GlobalAddTimeDialog',
  { projectId: string; onClose: () => void }
>(() => import('../../features/day/components/GlobalAddTimeDialog'), 'GlobalAddTimeDialog');
const CLIENTS_PREFETCH_DELAY_MS = 750;

function useMediaQuery(query: string): boolean {
  const [matches, setMatches] = useState(
    () => typeof window.matchMedia === 'function' && window.matchMedia(query).matches,
  );
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const list = window.matchMedia(query);
    const update = () => setMatches(list.matches);
    update();
    list.addEventListener?.('change', update);
    return () => list.removeEventListener?.('change', update);
  }, [query]);
  return matches;
}

const isApple = () => /mac|iphone|ipad|ipod/i.test(navigator.platform || navigator.userAgent);

function anotherDialogOpen(): boolean {
  return (
    document.querySelector('[role="dialog"][aria-modal="true"], [role="alertdialog"]') !== null
  );
}

export function Layout({ children }: { children: ReactNode }) {
  const session = useSession();
  const { enabled } = useFeatures();
  const navigate = useNavigate();
  const role = session?.org.role;
  const userId = session?.user.id;
  const staff = isAdminOrManager(role);
  const myWorkOn = enabled('my_work_items');
  const clientsOn = enabled('clients');
  const [hasMyWork, setHasMyWork] = useState(false);
  const queryClient = useQueryClient();
  const isPlatformAdmin = useQuery(currentUserFlagsQuery).data?.isPlatformAdmin === true;
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [addTimeProject, setAddTimeProject] = useState<string | null>(null);
  const paletteOpenRef = useRef(false);
  paletteOpenRef.current = paletteOpen;
  const [theme, setTheme] = useState<Theme>(readAppliedTheme);
  const narrow = useMediaQuery(NARROW_QUERY);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const sidebarRef = useRef<HTMLElement>(null);
  const menuButtonRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let live = true;
    const check = () => {
      if (!myWorkOn || !userId) {
        setHasMyWork(false);
        return;
      }
      getMyWorkReportConfig().then(
        (config) => live && setHasMyWork(config !== null && config !== undefined),
        () => live && setHasMyWork(false),
      );
    };
    check();
    window.addEventListener(MY_WORK_CONFIG_CHANGED_EVENT, check);
    return () => {
      live = false;
      window.removeEventListener(MY_WORK_CONFIG_CHANGED_EVENT, check);
    };
  }, [myWorkOn, userId]);

  const warmClients = useCallback(() => {
    if (staff && clientsOn) void queryClient.prefetchQuery(clientSummaryQuery);
  }, [staff, clientsOn, queryClient]);

  useEffect(() => {
    if (!staff || !clientsOn) return;
    const timer = window.setTimeout(warmClients, CLIENTS_PREFETCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [staff, clientsOn, warmClients]);

  useEffect(() => {
    const onTheme = () => setTheme(readAppliedTheme());
    window.addEventListener(THEME_CHANGE_EVENT, onTheme);
    return () => window.removeEventListener(THEME_CHANGE_EVENT, onTheme);
  }, []);

  useEffect(() => {
    if (typeof window.requestIdleCallback !== 'function') return;
    // A failure here is reported again, and handled, when the palette opens.
    const idle = window.requestIdleCallback(() => void CommandPalette.preload().catch(() => {}));
    return () => window.cancelIdleCallback(idle);
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 'k') return;
      const open = paletteOpenRef.current;
      if (!open && anotherDialogOpen()) return;
      event.preventDefault();
      event.stopPropagation();
      setPaletteOpen(!open);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  // The palette's "Add time" is the usual way in, so its module is fetched with the palette.
  useEffect(() => {
    if (paletteOpen) void GlobalAddTimeDialog.preload().catch(() => {});
  }, [paletteOpen]);

  // Any page can ask for the add-time dialog; it opens over that page. A request while
  // one is open leaves that one, and what was typed in it, alone.
  useEffect(() => {
    const onAddTime = (event: Event) => {
      const projectId = (event as CustomEvent<{ projectId?: unknown } | null>).detail?.projectId;
      if (typeof projectId === 'string' && projectId)
        setAddTimeProject((open) => open ?? projectId);
    };
    window.addEventListener(OPEN_GLOBAL_ADD_TIME_EVENT, onAddTime);
    return () => window.removeEventListener(OPEN_GLOBAL_ADD_TIME_EVENT, onAddTime);
  }, []);

  useEffect(() => {
    if (!narrow) setDrawerOpen(false);
  }, [narrow]);

  const closeDrawer = useCallback(() => {
    setDrawerOpen(false);
    menuButtonRef.current?.focus();
  }, []);

  useEffect(() => {
    if (!narrow || !drawerOpen) return;
    const release = lockScroll();
    const sidebar = sidebarRef.current;
    if (sidebar) focusableWithin(sidebar)[0]?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (!sidebar || anotherDialogOpen()) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        closeDrawer();
      } else trapTab(event, sidebar);
    };
    document.addEventListener('keydown', onKey);
    return () => {
      release();
      document.removeEventListener('keydown', onKey);
    };
  }, [narrow, drawerOpen, closeDrawer]);

  const groups = sidebarGroups({ role, enabled, hasMyWork, isPlatformAdmin });
  const collapsed = narrow && !drawerOpen;
  const onNavigate = () => {
    if (narrow && drawerOpen) setDrawerOpen(false);
  };

  const doSignOut = async () => {
    await signOut();
    navigate('/login', { replace: true });
  };

  return (
    <div className={`app-shell${narrow ? ' is-narrow' : ''}${drawerOpen ? ' drawer-open' : ''}`}>
      {narrow ? (
        <header className="top-bar">
          <button
            ref={menuButtonRef}
            type="button"
            className="icon-button"
            aria-expanded={drawerOpen}
            aria-controls="app-sidebar"
            aria-label={drawerOpen ? 'Close navigation menu' : 'Open navigation menu'}
            onClick={() => (drawerOpen ? closeDrawer() : setDrawerOpen(true))}
          >
            {drawerOpen ? <X aria-hidden size={20} /> : <Menu aria-hidden size={20} />}
          </button>
          <Wordmark />
        </header>
      ) : null}
      {narrow && drawerOpen ? <div className="scrim" aria-hidden onClick={closeDrawer} /> : null}
      <aside
        id="app-sidebar"
        ref={sidebarRef}
        className="sidebar"
        aria-label="Sidebar"
        inert={collapsed || undefined}
        aria-hidden={collapsed || undefined}
      >
        <div className="sidebar-brand">
          <Wordmark />
          <p className="sidebar-org">{session?.org.name}</p>
        </div>
        <nav aria-label="Main" className="sidebar-nav">
          {groups.map((group) => (
            <div key={group.label} className="nav-group">
              <p className="nav-group-label">{group.label}</p>
              <ul>
                {group.entries.map((entry) => (
                  <li key={entry.path}>
                    <NavLink
                      to={entry.path}
                      end={entry.end}
                      className="nav-link"
                      onClick={onNavigate}
                      onMouseEnter={entry.path === '/clients' ? warmClients : undefined}
                      onFocus={entry.path === '/clients' ? warmClients : undefined}
                    >
                      <entry.icon aria-hidden size={18} />
                      <span>{entry.label}</span>
                    </NavLink>
                  </li>
                ))}
              </ul>
            </div>
          ))}
        </nav>
        <footer className="sidebar-footer">
          <p className="sidebar-user">{session?.user.name}</p>
          <button type="button" className="footer-button" onClick={() => setPaletteOpen(true)}>
            <Search aria-hidden size={16} />
            <span>Search</span>
            <kbd>{isApple() ? '⌘K' : 'Ctrl+K'}</kbd>
          </button>
          <div className="footer-row">
            <button type="button" className="footer-button" onClick={() => void doSignOut()}>
              <LogOut aria-hidden size={16} />
              <span>Sign out</span>
            </button>
            <button
              type="button"
              className="icon-button"
              aria-pressed={theme === 'dark'}
              aria-label={theme === 'dark' ? 'Switch to light theme' : 'Switch to dark theme'}
              onClick={() => setTheme(toggleTheme())}
            >
              {theme === 'dark' ? <Sun aria-hidden size={18} /> : <Moon aria-hidden size={18} />}
            </button>
          </div>
        </footer>
      </aside>
      <main className="main" id="main">
        <OfflineBanner />
        {children}
      </main>
      {paletteOpen ? (
        <Suspense fallback={null}>
          <CommandPalette onClose={() => setPaletteOpen(false)} />
        </Suspense>
      ) : null}
      {addTimeProject ? (
        <Suspense fallback={null}>
          <GlobalAddTimeDialog projectId={addTimeProject} onClose={() => setAddTimeProject(null)} />
        </Suspense>
      ) : null}
    </div>
  );
}
