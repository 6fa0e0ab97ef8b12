import { ApiError, errorMessage } from '../../lib/api/errors';
import { LOCK_MESSAGES, lockReasonForCode } from '../time/rules';

export const GENERIC_FAILURE = 'Something went wrong. Please try again.';

/** A lock code reads as its lock message; anything else as the error's own text. */
export function actionError(error: unknown, fallback: string = GENERIC_FAILURE): string {
  const reason = error instanceof ApiError ? lockReasonForCode(error.code) : null;
  return reason ? LOCK_MESSAGES[reason] : errorMessage(error, fallback);
}
