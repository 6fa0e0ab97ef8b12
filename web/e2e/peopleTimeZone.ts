/**
 * Where the demo studio's people live (their stored time zone). The browsers and the test
 * process itself run there too, as a person's own computer would: otherwise the page's "today"
 * and the service's differ for the hours between the two midnights, and a timer started on one
 * date is split at the other's midnight.
 */
export const PEOPLE_TIME_ZONE = 'Australia/Sydney';
