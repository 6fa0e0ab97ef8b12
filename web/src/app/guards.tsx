import type { ReactNode } from 'react';
import { Navigate, useLocation } from 'react-router';
import { orgSettingsQuery } from '../lib/org/orgSettings';
import { useMountedRead } from '../lib/api/useMountedRead';
import { FeatureSettingsProvider, useFeatures } from '../lib/session/FeatureSettings';
import { useSession } from '../lib/session/useSession';
import { sanitiseFrom } from '../lib/navigation';

export function Preparing() {
  return (
    <div role="status" className="route-status">
      Preparing your workspace…
    </div>
  );
}

export function SessionGuard({ children }: { children: ReactNode }) {
  const session = useSession();
  const location = useLocation();
  if (!session) {
    const from = sanitiseFrom(`${location.pathname}${location.search}`);
    return <Navigate to={`/login?from=${encodeURIComponent(from)}`} replace />;
  }
  return <>{children}</>;
}

export function FeatureGuard({ feature, children }: { feature: string; children: ReactNode }) {
  const { loading, enabled } = useFeatures();
  if (loading) return <Preparing />;
  if (!enabled(feature)) return <Navigate to="/day" replace />;
  return <>{children}</>;
}

function needsOnboarding(
  org: { onboardingCompletedAt?: unknown; onboardingSkippedAt?: unknown } | null,
) {
  return org?.onboardingCompletedAt == null && org?.onboardingSkippedAt == null;
}

/** Sends new organisations to the setup guide, once the feature switches are known. */
export function OnboardingGate({ children }: { children: ReactNode }) {
  const { loading, enabled } = useFeatures();
  const guideOn = enabled('setup_guide');
  // The organisation is read alongside the feature switches (boot starts both) so that
  // the first screen waits for one round trip, not two; it is only acted on afterwards.
  const { query: org, waiting } = useMountedRead(orgSettingsQuery);

  if (loading) return <Preparing />;
  if (!guideOn) return <>{children}</>;
  if (waiting) return <Preparing />;
  if (org.isSuccess && needsOnboarding(org.data)) return <Navigate to="/onboarding" replace />;
  return <>{children}</>;
}

/** Session, then the feature settings (one fetch per mount), then optionally onboarding. */
export function GuardedArea({
  children,
  onboarding,
}: {
  children: ReactNode;
  onboarding: boolean;
}) {
  return (
    <SessionGuard>
      <FeatureSettingsProvider>
        {onboarding ? <OnboardingGate>{children}</OnboardingGate> : children}
      </FeatureSettingsProvider>
    </SessionGuard>
  );
}
