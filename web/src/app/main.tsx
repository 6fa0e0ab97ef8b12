import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import { installChunkRecovery } from '../lib/chunkRecovery';
import { syncNativeSettings } from '../lib/native/preferences';
import { isInDesktopShell } from '../lib/native/bridge';
import { restoreSession } from '../lib/session/session';
import { hasSession } from '../lib/session/store';
import { App } from './App';
import { ErrorBoundary } from './ErrorBoundary';
import { manageServiceWorkers, raceRestore, showLoadingOverlay } from './boot';

async function boot(): Promise<void> {
  installChunkRecovery();
  if (isInDesktopShell()) syncNativeSettings();
  void manageServiceWorkers();

  const element = document.getElementById('root');
  if (!element) throw new Error('No #root element');

  if (!hasSession()) {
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
