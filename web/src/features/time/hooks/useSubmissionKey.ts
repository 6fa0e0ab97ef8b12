import { useRef } from 'react';
import { idempotencyKey } from '../../../lib/api/client';

/**
 * One retry key per submission: sending the same input again after a lost answer reuses
 * the key, so the service makes one record; changed input, or `settled` after a success,
 * starts a new one.
 */
export function useSubmissionKey() {
  const submission = useRef<{ input: string; key: string } | null>(null);
  return {
    keyFor: (input: unknown) => {
      const text = JSON.stringify(input);
      if (submission.current?.input !== text)
        submission.current = { input: text, key: idempotencyKey() };
      return submission.current.key;
    },
    settled: () => {
      submission.current = null;
    },
  };
}
