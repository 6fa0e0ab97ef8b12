import { Layout } from '../../shell/components/Layout';
import { PageBody, PageHeader } from './PageChrome';

/** A page whose content arrives with a later change: its title inside the navigation shell. */
export function PlaceholderPage({ title, framed = true }: { title: string; framed?: boolean }) {
  const content = (
    <PageBody>
      <PageHeader title={title} />
    </PageBody>
  );
  return framed ? <Layout>{content}</Layout> : <main className="standalone-page">{content}</main>;
}
