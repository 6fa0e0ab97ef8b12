import { useRef, type ReactNode } from 'react';
import { ArrowLeft, Inbox, type LucideIcon } from 'lucide-react';
import './page-chrome.css';

export function PageHeader({
  title,
  eyebrow,
  subtitle,
  badges,
  actions,
  back,
}: {
  title: ReactNode;
  eyebrow?: ReactNode;
  subtitle?: ReactNode;
  badges?: ReactNode;
  actions?: ReactNode;
  back?: { label: string; onClick: () => void };
}) {
  return (
    <header className="page-header">
      <div className="page-header-text">
        {back ? (
          <button type="button" className="link-button page-back" onClick={back.onClick}>
            <ArrowLeft aria-hidden size={16} /> {back.label}
          </button>
        ) : null}
        {eyebrow ? <p className="page-eyebrow">{eyebrow}</p> : null}
        <div className="page-title-row">
          <h1>{title}</h1>
          {badges}
        </div>
        {subtitle ? <p className="page-subtitle">{subtitle}</p> : null}
      </div>
      {actions ? <div className="page-actions">{actions}</div> : null}
    </header>
  );
}

export function PageBody({
  children,
  width = 'normal',
}: {
  children: ReactNode;
  width?: 'normal' | 'wide';
}) {
  return <div className={`page-body page-body-${width}`}>{children}</div>;
}

export function FilterToolbar({
  children,
  label = 'Filters',
}: {
  children: ReactNode;
  label?: string;
}) {
  return (
    <div role="group" aria-label={label} className="filter-toolbar">
      {children}
    </div>
  );
}

export function StatusSummary({ label, children }: { label: string; children: ReactNode }) {
  return (
    <section aria-label={label} className="status-summary">
      {children}
    </section>
  );
}

export type BannerVariant = 'danger' | 'warning' | 'info' | 'success';

export function Banner({
  variant,
  children,
  onDismiss,
}: {
  variant: BannerVariant;
  children: ReactNode;
  onDismiss?: () => void;
}) {
  const urgent = variant === 'danger' || variant === 'warning';
  return (
    <div role={urgent ? 'alert' : 'status'} className={`banner banner-${variant}`}>
      <div className="banner-text">{children}</div>
      {onDismiss ? (
        <button type="button" className="link-button" onClick={onDismiss}>
          Dismiss
        </button>
      ) : null}
    </div>
  );
}

export function EmptyState({
  icon: Icon = Inbox,
  title,
  description,
  action,
}: {
  icon?: LucideIcon;
  title: string;
  description?: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className="empty-state">
      <Icon aria-hidden size={28} />
      <h2>{title}</h2>
      {description ? <p>{description}</p> : null}
      {action}
    </div>
  );
}

export function FilteredEmptyState({ onClear }: { onClear: () => void }) {
  return (
    <EmptyState
      title="No results match your filters."
      action={
        <button type="button" className="button" onClick={onClear}>
          Clear filters
        </button>
      }
    />
  );
}

export interface TabItem {
  id: string;
  label: string;
  disabled?: boolean;
}

/** Tabs with arrow, Home and End keys; moving focus also activates the tab. */
export function TabBar({
  tabs,
  active,
  onChange,
  label,
}: {
  tabs: readonly TabItem[];
  active: string;
  onChange: (id: string) => void;
  label: string;
}) {
  const refs = useRef(new Map<string, HTMLButtonElement>());
  const enabled = tabs.filter((tab) => !tab.disabled);
  const move = (from: string, key: string) => {
    if (enabled.length === 0) return;
    const index = enabled.findIndex((tab) => tab.id === from);
    let next: TabItem | undefined;
    if (key === 'Home') next = enabled[0];
    else if (key === 'End') next = enabled[enabled.length - 1];
    else if (key === 'ArrowRight' || key === 'ArrowDown')
      next = enabled[(index + 1) % enabled.length];
    else if (key === 'ArrowLeft' || key === 'ArrowUp')
      next = enabled[(index - 1 + enabled.length) % enabled.length];
    if (!next) return false;
    refs.current.get(next.id)?.focus();
    onChange(next.id);
    return true;
  };
  return (
    <div role="tablist" aria-label={label} className="tab-bar">
      {tabs.map((tab) => (
        <button
          key={tab.id}
          ref={(node) => {
            if (node) refs.current.set(tab.id, node);
            else refs.current.delete(tab.id);
          }}
          type="button"
          role="tab"
          id={`tab-${tab.id}`}
          aria-selected={tab.id === active}
          tabIndex={tab.id === active ? 0 : -1}
          disabled={tab.disabled}
          className="tab"
          onClick={() => onChange(tab.id)}
          onKeyDown={(event) => {
            if (move(tab.id, event.key)) event.preventDefault();
          }}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}
