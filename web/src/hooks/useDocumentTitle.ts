import { useEffect } from 'react';
import { documentTitle } from '../lib/navigation';

/** For pages whose title depends on data, such as a project's name. */
export function useDocumentTitle(title: string | null | undefined): void {
  useEffect(() => {
    document.title = documentTitle(title);
  }, [title]);
}
