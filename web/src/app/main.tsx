import { startTransition, StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import { installChunkRecovery } from '../lib/chunkRecovery';
import { syncNativeSettings } from '../lib/native/preferences';
import { isInDesktopShell } from '../lib/native/bridge';
import { App } from './App';
import { queryClient } from '../lib/api/queryClient';
import { ErrorBoundary } from './ErrorBoundary';
import { manageServiceWorkers, markBoot, prepareFirstScreen } from './boot';

async function boot(): Promise<void> {
  markBoot('script');
  installChunkRecovery();
  if (isInDesktopShell()) syncNativeSettings();
  void manageServiceWorkers();

  const element = document.getElementById('root');
  if (!element) throw new Error('No #root element');

  await prepareFirstScreen(element, queryClient);

  markBoot('render');
  const root = createRoot(element);
  // Rendered in slices, so that the first screen's page modules, which arrive while React
  // starts, are taken in during this render and the page shows with its guards in one pass.
  startTransition(() => {
    root.render(
      <StrictMode>
        <ErrorBoundary>
          <App />
        </ErrorBoundary>
      </StrictMode>,
    );
  });
}

void boot();
