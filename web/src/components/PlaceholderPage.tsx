import { PageBody, PageHeader } from './PageChrome';

/** A page whose content arrives with a later change: its title, inside the route's navigation shell. */
export function PlaceholderPage({ title, framed = true }: { title: string; framed?: boolean }) {
  const content = (
    <PageBody>
      <PageHeader title={title} />
    </PageBody>
  );
  return framed ? content : <main className="standalone-page">{content}</main>;
}
