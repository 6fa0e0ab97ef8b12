import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import { installChunkRecovery } from '../lib/chunkRecovery';
import { syncNativeSettings } from '../lib/native/preferences';
import { isInDesktopShell } from '../lib/native/bridge';
import { restoreSession } from '../lib/session/session';
import { hasSession } from '../lib/session/store';
import { App } from './App';
import { queryClient } from '../lib/api/queryClient';
import { featureSettingsQuery } from '../lib/org/features';
import { orgSettingsQuery } from '../lib/org/orgSettings';
import { isGuardedPath } from './pages';
import { ErrorBoundary } from './ErrorBoundary';
import { manageServiceWorkers, raceRestore, showLoadingOverlay } from './boot';

/** The guarded pages' first reads, started before React so they overlap its start-up. */
function startFirstReads(): void {
  if (isInDesktopShell() || !isGuardedPath(window.location.pathname)) return;
  void queryClient.prefetchQuery(featureSettingsQuery);
  // The setup guide has no onboarding check; an unused answer must not reach a later one.
  if (!/^\/onboarding\/?$/.test(window.location.pathname))
    void queryClient.prefetchQuery(orgSettingsQuery);
}

async function boot(): Promise<void> {
  installChunkRecovery();
  if (isInDesktopShell()) syncNativeSettings();
  void manageServiceWorkers();

  const element = document.getElementById('root');
  if (!element) throw new Error('No #root element');

  if (hasSession()) startFirstReads();
  else {
    showLoadingOverlay(element);
    await raceRestore(restoreSession());
    // React would otherwise warn about foreign children in its container.
    element.replaceChildren();
  }

  createRoot(element).render(
    <StrictMode>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </StrictMode>,
  );
}

void boot();
