import { ApiError, errorMessage } from '../../lib/api/errors';
import { parseDuration } from '../../lib/format/duration';
import type { NewFavourite } from './api/timeEntries';
import { newFavouriteLabel } from './rules';
import { DURATION_HINT } from './timeText';

export const FAVOURITE_CAP_MESSAGE = 'You can save up to 10 favourites.';

/**
 * The timer an entry form starts instead of saving: always today's, with the typed
 * duration as its head start when one is typed.
 */
export function timerFromForm<Fields extends object>(
  fields: Fields,
  today: string,
  durationText: string,
): Fields & { spentDate: string; hoursSeconds?: number } {
  const seconds = durationText.trim() ? parseDuration(durationText) : null;
  return {
    ...fields,
    spentDate: today,
    ...(seconds !== null && seconds > 0 ? { hoursSeconds: seconds } : {}),
  };
}

/** What an entry form holds when the person saves it as a favourite. */
export interface FavouriteForm {
  projectId: string;
  taskId: string;
  phaseId: string;
  durationText: string;
  notes: string;
  projectName: string | undefined;
  phaseName: string | undefined;
  taskName: string | undefined;
}

/** The favourite a form's choices make, or the message that says why they make none. */
export function favouriteFromForm(
  form: FavouriteForm,
): { favourite: NewFavourite } | { error: string } {
  if (!form.projectId || !form.taskId) return { error: 'Select a project and activity first.' };
  const typed = form.durationText.trim();
  const seconds = typed ? parseDuration(typed) : null;
  if (typed && seconds === null) return { error: DURATION_HINT };
  return {
    favourite: {
      projectId: form.projectId,
      taskId: form.taskId,
      phaseId: form.phaseId || null,
      defaultDurationSeconds: seconds,
      notes: form.notes.trim() || null,
      label: newFavouriteLabel({
        projectName: form.projectName,
        phaseName: form.phaseName,
        taskName: form.taskName,
      }),
    },
  };
}

/** The message for a favourite the service refused; the cap has its own words. */
export function favouriteSaveFailure(failure: unknown): string {
  return failure instanceof ApiError && failure.code === 'FAVOURITE_CAP_EXCEEDED'
    ? FAVOURITE_CAP_MESSAGE
    : errorMessage(failure, 'Failed to save favourite');
}
