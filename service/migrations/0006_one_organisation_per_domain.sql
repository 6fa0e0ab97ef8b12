-- One organisation per email domain: a colleague joins the organisation of their domain, never a
-- second one. The rule rests on this index, so it holds when sign-ins of one domain race each other.
DROP INDEX organisations_email_domain;
CREATE UNIQUE INDEX organisations_email_domain ON organisations (email_domain) WHERE email_domain IS NOT NULL;
