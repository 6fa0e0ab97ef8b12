import { useClockPreferences } from '../../../hooks/useClockPreferences';
import { ClockDisplay } from '../../../components/ClockDisplay';
import { readSession } from '../../../lib/session/store';
import type { ClockPreferences } from '../../../lib/preferences/clock';
import { startTimeLabel } from '../timeText';
import './time.css';

export interface TimerDisplayProps {
  projectName: string;
  phaseName?: string | null;
  activityName: string;
  colourClass: string;
  elapsed: number;
  startedAt: string | null;
  notes?: string | null;
  onStop: () => void;
  stopLabel?: string;
  busy?: boolean;
  size?: 'hero' | 'compact';
  focusStop?: boolean;
  clockPreferences?: ClockPreferences;
  showRecordingLabel?: boolean;
}

/** The running-timer block every time view shows. */
export function TimerDisplay({
  projectName,
  phaseName,
  activityName,
  colourClass,
  elapsed,
  startedAt,
  notes,
  onStop,
  stopLabel = 'Stop timer',
  busy = false,
  size = 'hero',
  focusStop = false,
  clockPreferences,
  showRecordingLabel = true,
}: TimerDisplayProps) {
  const own = useClockPreferences(readSession()?.user.id);
  const started = startTimeLabel(startedAt);
  return (
    <div className={`timer-display timer-${size}`}>
      {showRecordingLabel ? (
        <p className="timer-eyebrow">
          <span className="pulse-dot" aria-hidden /> Recording
        </p>
      ) : null}
      <p className="timer-what">
        <span className={`project-dot ${colourClass}`} aria-hidden />
        <span>
          {projectName}
          {phaseName ? ` · ${phaseName} · ` : ' · '}
          {activityName}
        </span>
      </p>
      {notes ? <p className="timer-notes">{notes}</p> : null}
      <p className="timer-clock">
        <ClockDisplay seconds={elapsed} preferences={clockPreferences ?? own} />{' '}
        <span className="timer-elapsed-word">elapsed</span>
      </p>
      {started ? <p className="timer-started">Started at {started}</p> : null}
      <button
        type="button"
        className={`button button-danger${size === 'compact' ? ' button-small' : ''}`}
        onClick={onStop}
        disabled={busy}
        // Focus moves here only when the host asks for it, on mount.
        autoFocus={focusStop}
      >
        {busy ? 'Stopping…' : stopLabel}
      </button>
    </div>
  );
}
