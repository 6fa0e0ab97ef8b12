import { useCallback, useEffect, useRef, useState } from 'react';
import { listenNative } from '../../../lib/native/bridge';
import { stopTimer, updateTimeEntry, type TimeEntry } from '../../time/api/timeEntries';
import { useElapsed } from '../../time/hooks/useElapsed';
import {
  idleCorrections,
  idlePeriodSeconds,
  idleSecondsFromEvent,
  idleSince,
  type TimerSource,
} from '../rules';

const DISCARD_FAILED = 'Failed to discard idle time';

/**
 * An idle question and how far discarding it got. Each step that succeeded is kept, so
 * a retry after a failure goes on from the step that failed and never repeats one.
 */
interface IdleQuestion {
  /** The last input, in ms since the epoch. */
  since: number;
  /** The first "Discard idle time": the idle period ends there. */
  answeredAt: number | null;
  /** The timer to start again, as it was when the discard began. */
  resume: TimerSource | null;
  stopped: TimeEntry | null;
  corrected: boolean;
}

export interface IdlePromptOptions {
  desktop: boolean;
  loading: boolean;
  running: TimeEntry | null;
  idleMinutes: number;
  act: (action: () => Promise<unknown>, fallback?: string) => Promise<boolean>;
  startFrom: (source: TimerSource) => Promise<void>;
}

/** The shell's "idle-detected" question: keep the idle time, or discard it. */
export function useIdlePrompt({
  desktop,
  loading,
  running,
  idleMinutes,
  act,
  startFrom,
}: IdlePromptOptions) {
  const [idle, setIdleState] = useState<IdleQuestion | null>(null);
  const idleRef = useRef<IdleQuestion | null>(null);
  const setIdle = useCallback((next: IdleQuestion | null) => {
    idleRef.current = next;
    setIdleState(next);
  }, []);

  // Idle events act on the latest threshold, whenever they arrive.
  const minutes = useRef(idleMinutes);
  useEffect(() => {
    minutes.current = idleMinutes;
  });
  useEffect(() => {
    if (!desktop) return;
    return listenNative('idle-detected', (payload) => {
      const seconds = idleSecondsFromEvent(payload, minutes.current);
      // A question still open already counts the time since its own last input.
      if (seconds === null || idleRef.current) return;
      setIdle({
        since: idleSince(Date.now(), seconds),
        answeredAt: null,
        resume: null,
        stopped: null,
        corrected: false,
      });
    });
  }, [desktop, setIdle]);

  // Stop, cut the idle period from the end of the stopped entry, start again. A failure
  // keeps the prompt and the steps already done, and the next try continues from there.
  const discard = () =>
    act(async () => {
      const asked = idleRef.current;
      if (!asked) return;
      let question: IdleQuestion = {
        ...asked,
        answeredAt: asked.answeredAt ?? Date.now(),
        resume:
          asked.resume ??
          (running
            ? {
                projectId: running.projectId,
                taskId: running.taskId,
                phaseId: running.phaseId,
                billable: running.billable,
                notes: running.notes,
              }
            : null),
      };
      const progress = (changes: Partial<IdleQuestion>) => {
        question = { ...question, ...changes };
        // The question may have gone with its timer; a late step does not bring it back.
        if (idleRef.current) setIdle(question);
      };
      progress({});
      if (!question.resume) return;
      if (!question.stopped) progress({ stopped: await stopTimer() });
      const stopped = question.stopped as TimeEntry;
      if (!question.corrected) {
        const idleFor = idlePeriodSeconds(question.since, question.answeredAt as number);
        // Each correction sets an absolute duration, so a retry may send them all again.
        for (const piece of idleCorrections([stopped, ...(stopped.continuations ?? [])], idleFor)) {
          await updateTimeEntry(piece.id, { hoursSeconds: piece.hoursSeconds });
        }
        progress({ corrected: true });
      }
      await startFrom(question.resume);
      setIdle(null);
    }, DISCARD_FAILED);

  // The question only makes sense for the timer it was asked about, or one a discard
  // has already stopped.
  const discardUnderWay = idle?.stopped != null;
  useEffect(() => {
    if (!loading && !running && !discardUnderWay) setIdle(null);
  }, [loading, running, discardUnderWay, setIdle]);

  const idleClock = useElapsed(
    idle && idle.answeredAt === null ? new Date(idle.since).toISOString() : null,
  );
  const idleFor = idle
    ? idle.answeredAt === null
      ? idleClock
      : idlePeriodSeconds(idle.since, idle.answeredAt)
    : 0;

  const keepRef = useRef<HTMLButtonElement>(null);
  const shown = idle !== null && (running !== null || discardUnderWay);
  useEffect(() => {
    if (!shown) return;
    keepRef.current?.focus();
    keepRef.current?.scrollIntoView?.({ block: 'nearest' });
  }, [shown]);

  return { shown, idleFor, keepRef, keep: () => setIdle(null), discard };
}
