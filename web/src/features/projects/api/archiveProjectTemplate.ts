import { request } from '../../../lib/api/client';

export function archiveProjectTemplate(id: string): Promise<unknown> {
  return request(`/project-templates/${encodeURIComponent(id)}`, { method: 'DELETE' });
}
