import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { currentSurface } from '../../../lib/native/bridge';
import { installBridge } from '../../../test/bridge';
import { renderAt } from '../../../test/render';
import { SettingsPanel } from './SettingsPanel';

describe('companion settings panel', () => {
  it('stores a setting only when the shell took it, and reverts otherwise', async () => {
    let accept = true;
    const bridge = installBridge({
      invoke: vi.fn(async (command: string) => {
        if (command === 'app:version') return '1.4.0';
        if (command === 'autostart:is_enabled') return true;
        if (!accept) throw new Error('Shortcut unavailable');
        return null;
      }),
    });
    const onIdleMinutes = vi.fn();
    renderAt(
      '/track',
      <SettingsPanel
        surface={currentSurface()}
        onClose={() => undefined}
        onSignOut={() => undefined}
        onIdleMinutes={onIdleMinutes}
      />,
    );
    expect(await screen.findByText('1.4.0')).toBeInTheDocument();
    await waitFor(() =>
      expect(screen.getByRole('checkbox', { name: 'Start at login' })).toBeChecked(),
    );

    await userEvent.selectOptions(
      screen.getByRole('combobox', { name: 'Ask about idle time after' }),
      '10 minutes',
    );
    await waitFor(() => expect(onIdleMinutes).toHaveBeenCalledWith(10));
    expect(localStorage.getItem('hl_companion_idle_minutes')).toBe('10');
    expect(bridge.invoke).toHaveBeenCalledWith('idle_set_threshold', { minutes: 10 });

    accept = false;
    const shortcut = screen.getByRole('textbox', { name: 'Show/hide shortcut' });
    await userEvent.clear(shortcut);
    await userEvent.type(shortcut, 'Ctrl+Alt+Q');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(
      await screen.findByText('That shortcut is not available. Choose another one.'),
    ).toBeInTheDocument();
    expect(shortcut).toHaveValue('Ctrl+Shift+T');
    expect(localStorage.getItem('hl_companion_shortcut')).toBeNull();
  });

  it('offers only version and sign-out in a browser', async () => {
    const onSignOut = vi.fn();
    renderAt(
      '/track',
      <SettingsPanel
        surface={currentSurface()}
        onClose={() => undefined}
        onSignOut={onSignOut}
        onIdleMinutes={() => undefined}
      />,
    );
    expect(screen.getByText('web')).toBeInTheDocument();
    expect(screen.queryByRole('checkbox')).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    expect(onSignOut).toHaveBeenCalled();
  });
});
