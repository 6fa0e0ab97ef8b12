import { useEffect, useState } from 'react';
import { invokeQuery, type Surface } from '../../../lib/native/bridge';
import {
  changeIdleMinutes,
  changeShortcut,
  changeStartAtLogin,
  changeVisibility,
  readIdleMinutes,
  readShortcut,
  readVisibility,
  type VisibilityMode,
} from '../../../lib/native/preferences';
import { checkForUpdateManually, type ManualCheckResult } from '../../../lib/native/updater';
import { FormError } from '../../../components/FormError';

const IDLE_CHOICES = [0, 1, 5, 10, 15, 30, 60];
const VISIBILITY_LABELS: Record<VisibilityMode, string> = {
  both: 'Taskbar and system tray',
  taskbar: 'Taskbar only',
  system_tray: 'System tray only',
};

/** The companion's own settings: desktop preferences, version, updates and sign-out. */
export function SettingsPanel({
  surface,
  onClose,
  onSignOut,
  onIdleMinutes,
}: {
  surface: Surface;
  onClose: () => void;
  onSignOut: () => void;
  onIdleMinutes: (minutes: number) => void;
}) {
  const desktop = surface.desktopPreferences;
  const [startAtLogin, setStartAtLogin] = useState<boolean | null>(null);
  const [idle, setIdle] = useState(readIdleMinutes);
  const [visibility, setVisibility] = useState(readVisibility);
  const [shortcut, setShortcut] = useState(readShortcut);
  const [shortcutDraft, setShortcutDraft] = useState(readShortcut);
  const [version, setVersion] = useState('web');
  const [message, setMessage] = useState<string | null>(null);
  const [update, setUpdate] = useState<ManualCheckResult | 'checking' | null>(null);

  useEffect(() => {
    if (!desktop) return;
    void invokeQuery<boolean>('autostart:is_enabled').then((value) => setStartAtLogin(!!value));
    void invokeQuery<string>('app:version').then((value) => setVersion(value || 'web'));
  }, [desktop]);

  const failed = (what: string) => setMessage(`Could not change ${what}. Please try again.`);

  return (
    <section className="companion-card settings-panel" aria-labelledby="settings-heading">
      <div className="settings-top">
        <h2 id="settings-heading" className="card-heading">
          Settings
        </h2>
        <button type="button" className="button button-small" onClick={onClose}>
          Done
        </button>
      </div>
      <FormError message={message} />
      {desktop ? (
        <>
          <label className="check-row">
            <input
              type="checkbox"
              checked={!!startAtLogin}
              disabled={startAtLogin === null}
              onChange={async (event) => {
                const next = event.target.checked;
                if (await changeStartAtLogin(next)) setStartAtLogin(next);
                else failed('start at login');
              }}
            />
            Start at login
          </label>
          <label className="field">
            <span className="field-label">Ask about idle time after</span>
            <select
              value={idle}
              onChange={async (event) => {
                const next = Number(event.target.value);
                if (await changeIdleMinutes(next)) {
                  setIdle(next);
                  onIdleMinutes(next);
                } else failed('the idle threshold');
              }}
            >
              {[...new Set([...IDLE_CHOICES, idle])]
                .sort((a, b) => a - b)
                .map((minutes) => (
                  <option key={minutes} value={minutes}>
                    {minutes === 0 ? 'Never' : `${minutes} minute${minutes === 1 ? '' : 's'}`}
                  </option>
                ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">Show the window in</span>
            <select
              value={visibility}
              onChange={async (event) => {
                const next = event.target.value as VisibilityMode;
                if (await changeVisibility(next)) setVisibility(next);
                else failed('where the window shows');
              }}
            >
              {(Object.keys(VISIBILITY_LABELS) as VisibilityMode[]).map((mode) => (
                <option key={mode} value={mode}>
                  {VISIBILITY_LABELS[mode]}
                </option>
              ))}
            </select>
          </label>
          <form
            className="field"
            onSubmit={async (event) => {
              event.preventDefault();
              const next = shortcutDraft.trim();
              if (!next || next === shortcut) return;
              if (await changeShortcut(next)) {
                setShortcut(next);
                setMessage(null);
              } else {
                setShortcutDraft(shortcut);
                setMessage('That shortcut is not available. Choose another one.');
              }
            }}
          >
            <label className="field-label" htmlFor="companion-shortcut">
              Show/hide shortcut
            </label>
            <span className="inline-field">
              <input
                id="companion-shortcut"
                value={shortcutDraft}
                onChange={(event) => setShortcutDraft(event.target.value)}
              />
              <button type="submit" className="button button-small">
                Save
              </button>
            </span>
          </form>
        </>
      ) : null}
      <p className="settings-row">
        <span>Version</span> <span>{version}</span>
      </p>
      {surface.desktopUpdater ? (
        <div className="settings-row">
          <button
            type="button"
            className="button button-small"
            disabled={update === 'checking'}
            onClick={async () => {
              setUpdate('checking');
              setUpdate(await checkForUpdateManually());
            }}
          >
            {update === 'checking' ? 'Checking…' : 'Check for updates'}
          </button>
          <span role="status">
            {update && update !== 'checking'
              ? update.kind === 'up-to-date'
                ? 'You are up to date.'
                : update.kind === 'error'
                  ? update.message
                  : null
              : null}
          </span>
          {update && update !== 'checking' && update.kind === 'available' ? (
            <button
              type="button"
              className="button button-primary button-small"
              onClick={() => void update.install()}
            >
              Install {update.version ?? 'update'}
            </button>
          ) : null}
        </div>
      ) : null}
      <button type="button" className="button button-danger" onClick={onSignOut}>
        Sign out
      </button>
    </section>
  );
}
