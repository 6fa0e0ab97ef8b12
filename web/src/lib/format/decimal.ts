/**
 * round(digits × factor) for decimal text split at its point, computed exactly so that
 * values such as 1.025 hours round the way they read (61.5 minutes up to 62) rather
 * than the way their binary floating-point form happens to fall. Halves round up.
 * Null when the result is beyond the integers a number holds exactly.
 */
export function scaleDecimal(whole: string, fraction: string, factor: number): number | null {
  if (!/^\d*$/.test(whole) || !/^\d*$/.test(fraction) || !Number.isSafeInteger(factor)) return null;
  const scale = 10n ** BigInt(fraction.length);
  const scaled = (BigInt(whole || '0') * scale + BigInt(fraction || '0')) * BigInt(factor);
  const quotient = scaled / scale;
  const rounded = (scaled % scale) * 2n >= scale ? quotient + 1n : quotient;
  return rounded <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(rounded) : null;
}
