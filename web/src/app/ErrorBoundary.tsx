import { Component, type ErrorInfo, type ReactNode } from 'react';
import { recoverFromChunkError } from '../lib/chunkRecovery';

export async function resetAndReload(): Promise<void> {
  try {
    const registrations = (await navigator.serviceWorker?.getRegistrations?.()) ?? [];
    await Promise.all(
      registrations.map((registration) => registration.unregister().catch(() => false)),
    );
  } catch {
    // Nothing to clean up when service workers are unavailable.
  }
  try {
    const keys = (await globalThis.caches?.keys()) ?? [];
    await Promise.all(keys.map((key) => caches.delete(key).catch(() => false)));
  } catch {
    // Same for cache storage.
  }
  window.location.reload();
}

interface State {
  error: unknown;
}

// Styled inline so the card shows even when the application's style sheet failed to load.
const card: React.CSSProperties = {
  position: 'fixed',
  inset: 0,
  display: 'grid',
  placeItems: 'center',
  background: '#f6f6f5',
  color: '#22201d',
  font: '16px/1.5 system-ui, sans-serif',
  padding: 16,
};
const panel: React.CSSProperties = {
  maxWidth: 440,
  background: '#ffffff',
  border: '1px solid #dddad5',
  borderRadius: 12,
  padding: 24,
};
const buttonStyle: React.CSSProperties = {
  font: 'inherit',
  padding: '8px 14px',
  borderRadius: 8,
  border: '1px solid #8b867e',
  background: '#ffffff',
  color: '#22201d',
  cursor: 'pointer',
  marginRight: 8,
};

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error('') };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[ErrorBoundary] Unhandled render error:', error, info.componentStack);
    recoverFromChunkError(error);
  }

  override render() {
    if (this.state.error === null) return this.props.children;
    const error = this.state.error;
    const message =
      (error instanceof Error ? error.message : typeof error === 'string' ? error : '') ||
      'An unexpected error occurred while loading the app.';
    return (
      <div style={card}>
        <div role="alert" style={panel}>
          <h1 style={{ fontSize: 20, margin: '0 0 8px' }}>Quillet Time hit a problem</h1>
          <p style={{ margin: '0 0 16px', overflowWrap: 'anywhere' }}>{message}</p>
          <button type="button" style={buttonStyle} onClick={() => window.location.reload()}>
            Reload
          </button>
          <button type="button" style={buttonStyle} onClick={() => void resetAndReload()}>
            Reset and reload
          </button>
        </div>
      </div>
    );
  }
}
