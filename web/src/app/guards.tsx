import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Navigate, useLocation } from 'react-router';
import { getOrgSettings, type OrgSettings } from '../lib/org/orgSettings';
import { takePrefetched } from '../lib/api/prefetch';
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

export const ORG_PREFETCH = 'org';

type GateDecision = 'pending' | 'render' | 'onboarding';

function needsOnboarding(
  org: { onboardingCompletedAt?: unknown; onboardingSkippedAt?: unknown } | null,
) {
  return org?.onboardingCompletedAt == null && org?.onboardingSkippedAt == null;
}

/** Sends new organisations to the setup guide, once the feature switches are known. */
export function OnboardingGate({ children }: { children: ReactNode }) {
  const { loading, enabled } = useFeatures();
  const guideOn = enabled('setup_guide');
  const [decision, setDecision] = useState<{ flag: boolean; value: GateDecision } | null>(null);
  // The organisation is read alongside the feature switches so that the first
  // screen waits for one round trip, not two; it is only acted on afterwards.
  const [early] = useState(() => {
    const request = takePrefetched(ORG_PREFETCH, getOrgSettings);
    request.catch(() => undefined);
    return request;
  });
  const earlyUsed = useRef(false);

  useEffect(() => {
    if (loading) return;
    if (!guideOn) {
      setDecision({ flag: false, value: 'render' });
      return;
    }
    let live = true;
    setDecision({ flag: true, value: 'pending' });
    // A later change of the setup-guide switch asks again.
    const request: Promise<OrgSettings> = earlyUsed.current ? getOrgSettings() : early;
    earlyUsed.current = true;
    request
      .then(
        (org) =>
          live &&
          setDecision({ flag: true, value: needsOnboarding(org) ? 'onboarding' : 'render' }),
      )
      .catch(() => live && setDecision({ flag: true, value: 'render' }));
    return () => {
      live = false;
    };
  }, [loading, guideOn, early]);

  if (loading || !decision || decision.flag !== guideOn || decision.value === 'pending')
    return <Preparing />;
  if (decision.value === 'onboarding') return <Navigate to="/onboarding" replace />;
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
