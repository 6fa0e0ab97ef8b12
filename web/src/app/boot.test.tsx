import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { raceRestore } from './boot';
import { ErrorBoundary } from './ErrorBoundary';

describe('start-up restore race', () => {
  it('renders after the budget when the restore is slow, or as soon as it ends', async () => {
    vi.useFakeTimers();
    try {
      let done = false;
      void raceRestore(new Promise(() => undefined), 2500).then(() => (done = true));
      await vi.advanceTimersByTimeAsync(2499);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(done).toBe(true);
      let early = false;
      void raceRestore(Promise.reject(new Error('no cookie')), 2500).then(() => (early = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(early).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

function Broken({ error }: { error: unknown }): never {
  throw error;
}

describe('ErrorBoundary', () => {
  it('shows the card with the message, logs it, and offers both reloads', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const reload = vi.fn();
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload } as Location);
    render(
      <ErrorBoundary>
        <Broken error={new Error('<b>bad</b> thing')} />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('heading', { name: 'Quillet Time hit a problem' })).toBeInTheDocument();
    expect(screen.getByText('<b>bad</b> thing')).toBeInTheDocument();
    expect(log).toHaveBeenCalledWith(
      '[ErrorBoundary] Unhandled render error:',
      expect.any(Error),
      expect.anything(),
    );
    await userEvent.click(screen.getByRole('button', { name: 'Reload' }));
    await userEvent.click(screen.getByRole('button', { name: 'Reset and reload' }));
    await vi.waitFor(() => expect(reload).toHaveBeenCalledTimes(2));
  });

  it('uses the fallback text for an empty message', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <ErrorBoundary>
        <Broken error={{ weird: true }} />
      </ErrorBoundary>,
    );
    expect(
      screen.getByText('An unexpected error occurred while loading the app.'),
    ).toBeInTheDocument();
  });
});
