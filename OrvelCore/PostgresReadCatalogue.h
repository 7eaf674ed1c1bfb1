#pragma once
// What PostgreSQL's catalogue says about the names a read may reach (ReadCatalogue), read
// in one statement, and its fingerprint. Internal to ReadEffects.
//
// The server reaches code of the user's through types the text never spells: a cast runs
// a type's input function, which for a composite, an array or a range runs its fields',
// elements' or subtype's, and for a domain its checks; comparing, sorting and grouping
// run the operators and operator classes of the type; casts are keyed by the types' oids
// whatever name the text gives them. So each type of the user's (every table and view has
// its row type, named as the relation) is followed through its closure (composite
// fields, element types, range subtypes and multiranges, domain bases and the types its
// checks use, types an implicit cast turns it into) and is "opaque" when anything in
// that closure calls a function that acts: its input and output functions, the casts
// from or to it, the operators taking it, the functions and operators of its operator
// classes, a range's canonical and difference functions, the functions and operators
// its domain checks call. A function acts when it is volatile and no known read, or is
// the user's in a language other than C (whose body nobody sees).
namespace orvel::readcheck {

// One value that any change to a view, function, policy, operator, cast, type, domain,
// operator class, partition, foreign table or column of a type of the user's moves: the
// sum and count of the row versions of those catalogue rows, which every change writes
// anew.
inline constexpr const char* kPostgresFingerprint = R"SQL(
SELECT concat_ws('/',
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_class
    WHERE relkind IN ('v', 'f', 'p', 'c') OR relrowsecurity OR relispartition),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_rewrite),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_proc WHERE oid >= 16384),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_policy),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_operator WHERE oid >= 16384),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_cast WHERE oid >= 16384),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_type WHERE oid >= 16384),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_attribute
    WHERE atttypid >= 16384 AND attnum > 0),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_range),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_opclass WHERE oid >= 16384),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_amop WHERE oid >= 16384),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_amproc WHERE oid >= 16384),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_constraint WHERE contypid <> 0),
  (SELECT coalesce(sum(xmin::text::bigint), 0) || ':' || count(*) FROM pg_catalog.pg_inherits))
)SQL";

// Each row: what the name is, the name and, for views, policies and domains, the query it
// runs. "function": a function of the user's; "builtin": a function of the engine's own
// that no overload makes volatile; "rowfunction": one a name may call (t.f is f(t));
// "view": a relation or type whose use runs the query (an empty one: runs what is not
// known); "opaque": a relation whose reading runs what is unknown (foreign tables, and the
// tables they are a partition or child of) and a type (or relation, by its row type)
// whose closure calls a function that acts; "operator": an operator of the user's that
// calls such a function or takes such a type, whatever its operands (a literal of unknown
// type takes any); "hidden": casts between the engine's own types, or default operator
// classes for them, that run such a function where no statement names it; "fingerprint":
// see above. The statement ends with the fingerprint's "(" open: ReadEffects closes it.
inline constexpr const char* kPostgresCatalogue = R"SQL(
WITH RECURSIVE
acting(oid) AS (
  SELECT p.oid FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_language l ON l.oid = p.prolang
   WHERE (p.oid >= 16384 AND (p.provolatile = 'v' OR l.lanname NOT IN ('c', 'internal')))
      OR (p.provolatile = 'v' AND p.proname NOT IN ('random', 'clock_timestamp', 'timeofday', 'gen_random_uuid'))),
family(type, family) AS (
  SELECT c.opcintype, c.opcfamily FROM pg_catalog.pg_opclass c
  UNION ALL
  SELECT r.rngtypid, c.opcfamily FROM pg_catalog.pg_range r JOIN pg_catalog.pg_opclass c ON c.oid = r.rngsubopc),
calls(type, func) AS (
  SELECT t.oid, f.func FROM pg_catalog.pg_type t,
         unnest(ARRAY[t.typinput, t.typoutput, t.typreceive, t.typsend, t.typmodin, t.typmodout, t.typanalyze,
                      t.typsubscript]::oid[]) AS f(func)
   WHERE t.oid >= 16384
  UNION ALL
  SELECT k.castsource, k.castfunc FROM pg_catalog.pg_cast k WHERE k.castfunc <> 0
  UNION ALL
  SELECT k.casttarget, k.castfunc FROM pg_catalog.pg_cast k WHERE k.castfunc <> 0
  UNION ALL
  SELECT side.type, f.func FROM pg_catalog.pg_operator o, unnest(ARRAY[o.oprleft, o.oprright]) AS side(type),
         unnest(ARRAY[o.oprcode, o.oprrest, o.oprjoin]::oid[]) AS f(func)
  UNION ALL
  SELECT y.type, a.amproc FROM family y JOIN pg_catalog.pg_amproc a ON a.amprocfamily = y.family
  UNION ALL
  SELECT y.type, o.oprcode FROM family y JOIN pg_catalog.pg_amop a ON a.amopfamily = y.family
    JOIN pg_catalog.pg_operator o ON o.oid = a.amopopr
  UNION ALL
  SELECT r.rngtypid, f.func FROM pg_catalog.pg_range r, unnest(ARRAY[r.rngcanonical, r.rngsubdiff]::oid[]) AS f(func)
  UNION ALL
  SELECT k.contypid, CASE d.refclassid WHEN 'pg_catalog.pg_proc'::regclass THEN d.refobjid ELSE o.oprcode::oid END
    FROM pg_catalog.pg_constraint k JOIN pg_catalog.pg_depend d
      ON d.classid = 'pg_catalog.pg_constraint'::regclass AND d.objid = k.oid
    LEFT JOIN pg_catalog.pg_operator o ON d.refclassid = 'pg_catalog.pg_operator'::regclass AND o.oid = d.refobjid
   WHERE k.contypid <> 0 AND d.refclassid IN ('pg_catalog.pg_proc'::regclass, 'pg_catalog.pg_operator'::regclass)),
leads(type, other) AS (
  SELECT t.oid, a.atttypid FROM pg_catalog.pg_type t JOIN pg_catalog.pg_attribute a ON a.attrelid = t.typrelid
   WHERE t.typrelid <> 0 AND a.attnum > 0 AND NOT a.attisdropped
  UNION ALL
  SELECT t.oid, t.typelem FROM pg_catalog.pg_type t WHERE t.typelem <> 0
  UNION ALL
  SELECT t.oid, t.typbasetype FROM pg_catalog.pg_type t WHERE t.typtype = 'd'
  UNION ALL
  SELECT r.rngtypid, r.rngsubtype FROM pg_catalog.pg_range r
  UNION ALL
  SELECT r.rngmultitypid, r.rngtypid FROM pg_catalog.pg_range r
  UNION ALL
  SELECT k.castsource, k.casttarget FROM pg_catalog.pg_cast k WHERE k.castcontext = 'i'
  UNION ALL
  SELECT k.contypid, d.refobjid FROM pg_catalog.pg_constraint k JOIN pg_catalog.pg_depend d
      ON d.classid = 'pg_catalog.pg_constraint'::regclass AND d.objid = k.oid
     AND d.refclassid = 'pg_catalog.pg_type'::regclass
   WHERE k.contypid <> 0),
reach(root, type) AS (
  SELECT t.oid, t.oid FROM pg_catalog.pg_type t WHERE t.oid >= 16384
  UNION
  SELECT r.root, l.other FROM reach r JOIN leads l ON l.type = r.type WHERE l.other >= 16384),
opaque(type) AS (
  SELECT DISTINCT r.root FROM reach r JOIN calls c ON c.type = r.type JOIN acting a ON a.oid = c.func),
-- Types of the user's no value of the engine's own types turns into unasked (no domain,
-- no target of an implicit cast from such a type): an operator taking only such a type is
-- run where a value of it is (its closure), or for literals of unknown type when the
-- engine has no operator of that name over strings, which the server would choose first.
closed(type) AS (
  SELECT t.oid FROM pg_catalog.pg_type t
   WHERE t.oid >= 16384 AND t.typtype <> 'd'
     AND NOT EXISTS (SELECT FROM pg_catalog.pg_cast k
                      WHERE k.casttarget = t.oid AND k.castcontext = 'i' AND k.castsource < 16384))
SELECT 'function', p.proname::text, NULL::text
  FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
 WHERE n.nspname NOT IN ('pg_catalog', 'information_schema')
UNION ALL
SELECT 'builtin', p.proname::text, NULL
  FROM pg_catalog.pg_proc p
 WHERE p.pronamespace = 'pg_catalog'::regnamespace
 GROUP BY p.proname HAVING bool_and(p.provolatile <> 'v')
UNION ALL
SELECT 'rowfunction', p.proname::text, NULL
  FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
  JOIN pg_catalog.pg_type t ON t.oid = p.proargtypes[0]
 WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND p.pronargs >= 1
   AND p.pronargs - p.pronargdefaults <= 1 AND t.typtype IN ('c', 'p')
UNION ALL
SELECT CASE c.relkind WHEN 'v' THEN 'view' ELSE 'opaque' END, c.relname::text,
       CASE c.relkind WHEN 'v' THEN pg_catalog.pg_get_viewdef(c.oid) END
  FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
 WHERE c.relkind IN ('v', 'f') AND n.nspname NOT IN ('pg_catalog', 'information_schema')
UNION ALL
SELECT 'opaque', c.relname::text, NULL
  FROM pg_catalog.pg_class c
 WHERE c.oid IN (WITH RECURSIVE up(oid) AS (
                   SELECT i.inhparent FROM pg_catalog.pg_inherits i JOIN pg_catalog.pg_class f ON f.oid = i.inhrelid
                    WHERE f.relkind = 'f'
                   UNION SELECT i.inhparent FROM pg_catalog.pg_inherits i JOIN up ON up.oid = i.inhrelid)
                 SELECT oid FROM up)
UNION ALL
SELECT 'opaque', t.typname::text, NULL FROM opaque JOIN pg_catalog.pg_type t ON t.oid = opaque.type
UNION ALL
SELECT 'policy', c.relname::text, 'SELECT ' || coalesce(pg_catalog.pg_get_expr(pol.polqual, pol.polrelid), 'true')
  FROM pg_catalog.pg_policy pol JOIN pg_catalog.pg_class c ON c.oid = pol.polrelid
 WHERE c.relrowsecurity
UNION ALL
SELECT 'view', t.typname::text,
       'SELECT ' || coalesce(string_agg(substr(pg_catalog.pg_get_constraintdef(k.oid), 7), ', '), '1') ||
       ', NULL::' || pg_catalog.quote_ident(b.typname)
  FROM pg_catalog.pg_type t JOIN pg_catalog.pg_type b ON b.oid = t.typbasetype
  LEFT JOIN pg_catalog.pg_constraint k ON k.contypid = t.oid AND k.contype = 'c'
 WHERE t.typtype = 'd' AND t.oid >= 16384
 GROUP BY t.oid, t.typname, b.typname
UNION ALL
SELECT DISTINCT 'operator', o.oprname::text, NULL
  FROM pg_catalog.pg_operator o
 WHERE o.oid >= 16384
   AND (o.oprcode::oid IN (SELECT oid FROM acting) OR o.oprrest::oid IN (SELECT oid FROM acting)
        OR o.oprjoin::oid IN (SELECT oid FROM acting) OR o.oprleft IN (SELECT type FROM opaque)
        OR o.oprright IN (SELECT type FROM opaque))
   AND NOT (o.oprleft IN (0, o.oprright) AND o.oprright IN (SELECT type FROM closed)
            AND EXISTS (SELECT FROM pg_catalog.pg_operator b JOIN pg_catalog.pg_type r ON r.oid = b.oprright
                         WHERE b.oprnamespace = 'pg_catalog'::regnamespace AND b.oprname = o.oprname
                           AND r.typcategory = 'S' AND (b.oprleft = 0) = (o.oprleft = 0)
                           AND (b.oprleft = 0 OR b.oprleft = b.oprright)))
UNION ALL
SELECT 'hidden', p.proname::text, NULL
  FROM pg_catalog.pg_cast k JOIN pg_catalog.pg_proc p ON p.oid = k.castfunc
 WHERE k.oid >= 16384 AND k.castsource < 16384 AND k.casttarget < 16384 AND p.oid IN (SELECT oid FROM acting)
UNION ALL
SELECT 'hidden', c.opcname::text, NULL
  FROM pg_catalog.pg_opclass c
 WHERE c.oid >= 16384 AND c.opcdefault AND c.opcintype < 16384
   AND (EXISTS (SELECT FROM pg_catalog.pg_amproc a WHERE a.amprocfamily = c.opcfamily AND a.amproc::oid IN (SELECT oid FROM acting))
        OR EXISTS (SELECT FROM pg_catalog.pg_amop a JOIN pg_catalog.pg_operator o ON o.oid = a.amopopr
                    WHERE a.amopfamily = c.opcfamily AND o.oprcode::oid IN (SELECT oid FROM acting)))
UNION ALL
SELECT 'fingerprint', ()SQL";

}  // namespace orvel::readcheck
