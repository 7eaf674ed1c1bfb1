# Ordinary read statements, one a line: the engines it is written for ('*' for all of
# PostgreSQL, MySQL/MariaDB and SQLite; pg, my, lite), a tab, the statement (\n for a line
# break). None of them writes; each should run without a question.
*	SELECT * FROM orders
*	SELECT id, name FROM customers WHERE id = 42
*	SELECT count(*) FROM orders
*	SELECT status, count(*) FROM orders GROUP BY status
*	SELECT status, count(*) AS n FROM orders GROUP BY status HAVING count(*) > 10 ORDER BY n DESC
*	SELECT o.id, c.name FROM orders o JOIN customers c ON c.id = o.customer_id
*	SELECT o.id, c.name FROM orders o LEFT JOIN customers c ON c.id = o.customer_id WHERE c.id IS NULL
*	SELECT * FROM orders ORDER BY created_at DESC LIMIT 50
*	SELECT * FROM orders LIMIT 20 OFFSET 40
*	SELECT DISTINCT country FROM customers
*	SELECT max(total), min(total), avg(total) FROM orders
*	SELECT sum(total) FROM orders WHERE created_at >= '2024-01-01'
*	SELECT * FROM customers WHERE name LIKE 'A%'
*	SELECT * FROM customers WHERE email IS NOT NULL AND country IN ('DE', 'FR', 'IT')
*	SELECT * FROM orders WHERE total BETWEEN 10 AND 100
*	SELECT id FROM orders WHERE customer_id IN (SELECT id FROM customers WHERE country = 'DE')
*	SELECT * FROM customers c WHERE EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c.id)
*	SELECT * FROM customers c WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c.id)
*	SELECT coalesce(nickname, name) FROM customers
*	SELECT CASE WHEN total > 100 THEN 'big' ELSE 'small' END AS size FROM orders
*	SELECT upper(name), lower(email) FROM customers
*	SELECT length(name) FROM customers
*	SELECT substr(name, 1, 3) FROM customers
*	SELECT trim(name) FROM customers
*	SELECT replace(name, 'a', 'b') FROM customers
*	SELECT round(total, 2) FROM orders
*	SELECT abs(balance) FROM accounts
*	SELECT cast(total AS integer) FROM orders
*	SELECT nullif(status, '') FROM orders
*	SELECT id, row_number() OVER (ORDER BY created_at) FROM orders
*	SELECT id, rank() OVER (PARTITION BY customer_id ORDER BY total DESC) FROM orders
*	SELECT customer_id, sum(total) OVER (PARTITION BY customer_id) FROM orders
*	SELECT id, lag(total) OVER (ORDER BY id) FROM orders
*	SELECT id, lead(total, 1) OVER (ORDER BY id) FROM orders
*	WITH recent AS (SELECT * FROM orders WHERE created_at > '2024-06-01') SELECT count(*) FROM recent
*	WITH t AS (SELECT customer_id, sum(total) s FROM orders GROUP BY customer_id) SELECT * FROM t WHERE s > 1000
*	WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10) SELECT x FROM n
*	SELECT 1
*	SELECT 1 + 1
*	SELECT 'hello'
*	select * from orders where id = 1;
*	select name from customers order by name
*	SELECT a.id FROM orders a UNION SELECT b.id FROM archived_orders b
*	SELECT id FROM orders UNION ALL SELECT id FROM archived_orders
*	SELECT id FROM orders INTERSECT SELECT order_id FROM payments
*	SELECT id FROM orders EXCEPT SELECT order_id FROM refunds
*	SELECT * FROM (SELECT id, total FROM orders) sub WHERE total > 5
*	SELECT (SELECT count(*) FROM orders o WHERE o.customer_id = c.id) AS n FROM customers c
*	SELECT * FROM orders WHERE note = 'please update the address'
*	SELECT * FROM logs WHERE message LIKE '%delete%'
*	SELECT id AS "select" FROM orders
*	SELECT * FROM orders -- recent ones\nWHERE id > 10
*	/* report */ SELECT count(*) FROM customers
*	SELECT * FROM orders WHERE created_at < current_timestamp
*	SELECT count(DISTINCT customer_id) FROM orders
*	SELECT customer_id, max(created_at) FROM orders GROUP BY customer_id
*	SELECT * FROM customers ORDER BY country, name
*	SELECT * FROM customers WHERE id <> 3
*	SELECT * FROM products WHERE price * quantity > 1000
*	SELECT * FROM products WHERE category_id = 3 AND in_stock = 1
*	SELECT name, price FROM products ORDER BY price DESC LIMIT 10
*	SELECT p.name, c.name FROM products p JOIN categories c ON c.id = p.category_id
*	SELECT p.name FROM products p INNER JOIN order_items i ON i.product_id = p.id GROUP BY p.name
*	SELECT c.name, count(o.id) FROM customers c LEFT JOIN orders o ON o.customer_id = c.id GROUP BY c.name
*	SELECT * FROM order_items WHERE order_id = 7
*	SELECT order_id, sum(quantity * price) FROM order_items GROUP BY order_id
*	SELECT * FROM users WHERE last_login IS NULL
*	SELECT id, email FROM users WHERE active = 1 ORDER BY id
*	SELECT count(*) FROM users WHERE created_at >= '2023-01-01' AND created_at < '2024-01-01'
*	SELECT * FROM events ORDER BY id DESC LIMIT 100
*	SELECT type, count(*) FROM events GROUP BY type ORDER BY 2 DESC
*	SELECT * FROM sessions WHERE user_id = 5
*	SELECT * FROM audit_log WHERE action = 'DROP TABLE'
*	SELECT * FROM invoices WHERE paid = 0 AND due_date < '2024-05-01'
*	SELECT sum(amount) FROM payments GROUP BY method
*	SELECT method, avg(amount) FROM payments GROUP BY method
*	SELECT * FROM employees WHERE manager_id IS NULL
*	SELECT e.name, m.name FROM employees e LEFT JOIN employees m ON m.id = e.manager_id
*	SELECT department, count(*) FROM employees GROUP BY department
*	SELECT * FROM employees WHERE salary > (SELECT avg(salary) FROM employees)
*	SELECT name FROM employees WHERE department IN ('sales', 'support')
*	SELECT * FROM inventory WHERE quantity < reorder_level
*	SELECT warehouse, sum(quantity) FROM inventory GROUP BY warehouse
*	SELECT * FROM shipments WHERE shipped_at IS NOT NULL ORDER BY shipped_at
*	SELECT carrier, count(*) FROM shipments GROUP BY carrier
*	SELECT * FROM reviews WHERE rating >= 4
*	SELECT product_id, avg(rating) FROM reviews GROUP BY product_id
*	SELECT * FROM tags ORDER BY name
*	SELECT t.name, count(*) FROM tags t JOIN post_tags pt ON pt.tag_id = t.id GROUP BY t.name
*	SELECT * FROM posts WHERE published = 1 ORDER BY published_at DESC LIMIT 5
*	SELECT title FROM posts WHERE title LIKE '%SQL%'
*	SELECT author_id, count(*) FROM posts GROUP BY author_id
*	SELECT * FROM comments WHERE post_id = 12 ORDER BY created_at
*	SELECT min(id), max(id) FROM comments
*	SELECT * FROM settings WHERE key = 'theme'
*	SELECT value FROM settings WHERE key = 'locale'
*	SELECT * FROM countries
*	SELECT code, name FROM countries WHERE continent = 'Europe'
*	SELECT * FROM cities WHERE population > 1000000 ORDER BY population DESC
*	SELECT country_code, count(*) FROM cities GROUP BY country_code
*	SELECT greatest(a, b), least(a, b) FROM pairs
*	SELECT a % 3 FROM numbers
*	SELECT a FROM numbers WHERE a % 2 = 0
*	SELECT count(*) FILTER (WHERE a > 5) FROM numbers
*	SELECT * FROM numbers ORDER BY a NULLS LAST
*	SELECT concat(first_name, ' ', last_name) FROM people
*	SELECT first_name || ' ' || last_name FROM people
*	SELECT * FROM people WHERE birth_date > '1990-01-01'
*	SELECT count(*), gender FROM people GROUP BY gender
*	SELECT * FROM t1 CROSS JOIN t2
*	SELECT * FROM t1 NATURAL JOIN t2
*	SELECT * FROM t1 JOIN t2 USING (id)
*	SELECT * FROM t1 FULL OUTER JOIN t2 ON t1.id = t2.id
*	SELECT * FROM t1 RIGHT JOIN t2 ON t1.id = t2.id
*	SELECT x, y FROM points WHERE x > 0 AND y > 0
*	SELECT sqrt(x * x + y * y) FROM points
*	SELECT count(*) FROM points WHERE x = y
*	SELECT * FROM measurements WHERE value IS NOT NULL ORDER BY taken_at DESC LIMIT 1
*	SELECT sensor, avg(value), max(value) FROM measurements GROUP BY sensor
*	SELECT * FROM "Mixed Case Table"
*	SELECT "Column One" FROM "Mixed Case Table"
*	SELECT * FROM orders WHERE status = 'insert'
*	SELECT 'drop table x' AS text
*	SELECT count(*) AS total_rows FROM big_table
*	SELECT * FROM big_table WHERE id BETWEEN 1000 AND 2000
*	SELECT id FROM big_table ORDER BY id LIMIT 1
*	SELECT * FROM orders o WHERE o.total = (SELECT max(total) FROM orders)
*	SELECT customer_id FROM orders GROUP BY customer_id HAVING count(*) > 3
*	SELECT * FROM customers WHERE lower(email) = 'a@example.com'
*	SELECT id, total, total * 0.2 AS tax FROM orders
*	SELECT * FROM orders WHERE id IN (1, 2, 3, 5, 8, 13)
*	VALUES (1, 'a'), (2, 'b')
*	SELECT * FROM (VALUES (1), (2)) AS v(x)
*	WITH a AS (SELECT 1 AS x), b AS (SELECT 2 AS y) SELECT * FROM a, b
*	SELECT * FROM orders WHERE created_at IS NULL OR total IS NULL
*	SELECT count(*) FROM orders WHERE NOT (status = 'done')
*	SELECT * FROM customers WHERE name NOT LIKE '%test%'
*	SELECT * FROM products WHERE price IN (SELECT max(price) FROM products GROUP BY category_id)
*	SELECT category_id, count(*) FROM products GROUP BY category_id ORDER BY count(*) DESC
*	SELECT id FROM products WHERE name = 'grant'
*	SELECT * FROM t WHERE a = 1 AND (b = 2 OR c = 3)
*	SELECT * FROM t WHERE a IS DISTINCT FROM b
*	SELECT * FROM logs ORDER BY ts DESC LIMIT 200
*	SELECT level, count(*) FROM logs GROUP BY level
*	SELECT * FROM logs WHERE level = 'error' AND ts > '2024-07-01'
*	SELECT count(*) FROM logs WHERE message LIKE '%timeout%'
*	SELECT * FROM jobs WHERE state = 'failed'
*	SELECT state, count(*) FROM jobs GROUP BY state
*	SELECT * FROM jobs ORDER BY priority DESC, created_at LIMIT 10
*	SELECT avg(duration) FROM jobs WHERE state = 'done'
*	SELECT * FROM accounts WHERE balance < 0
*	SELECT owner, sum(balance) FROM accounts GROUP BY owner
*	SELECT * FROM transfers WHERE amount > 1000 ORDER BY created_at DESC
*	SELECT from_account, count(*) FROM transfers GROUP BY from_account
*	SELECT * FROM addresses WHERE city = 'Berlin'
*	SELECT zip, count(*) FROM addresses GROUP BY zip HAVING count(*) > 1
*	SELECT * FROM subscriptions WHERE ends_at IS NULL
*	SELECT plan, count(*) FROM subscriptions GROUP BY plan
*	SELECT * FROM coupons WHERE code = 'SPRING'
*	SELECT count(*) FROM coupons WHERE used = 0
*	SELECT * FROM notifications WHERE user_id = 3 AND seen = 0
*	SELECT * FROM files WHERE size > 1048576 ORDER BY size DESC
*	SELECT extension, sum(size) FROM files GROUP BY extension
*	SELECT * FROM teams t JOIN members m ON m.team_id = t.id WHERE t.name = 'core'
*	SELECT t.name, count(m.id) FROM teams t LEFT JOIN members m ON m.team_id = t.id GROUP BY t.name
*	SELECT * FROM holidays WHERE day >= '2024-12-01' ORDER BY day
*	SELECT * FROM rates WHERE currency = 'EUR' ORDER BY valid_from DESC LIMIT 1
*	SELECT currency, max(rate) FROM rates GROUP BY currency
*	SELECT * FROM orders WHERE customer_id = 9 AND status <> 'cancelled' ORDER BY id
*	SELECT id, CASE status WHEN 'a' THEN 1 WHEN 'b' THEN 2 ELSE 0 END FROM orders
pg	SELECT now()
pg	SELECT current_database()
pg	SELECT version()
pg	SELECT * FROM pg_stat_activity
pg	SELECT relname, n_live_tup FROM pg_stat_user_tables ORDER BY n_live_tup DESC
pg	SELECT schemaname, tablename FROM pg_tables WHERE schemaname = 'public'
pg	SELECT pg_size_pretty(pg_total_relation_size('orders'))
pg	SELECT * FROM information_schema.columns WHERE table_name = 'orders'
pg	SELECT date_trunc('month', created_at), count(*) FROM orders GROUP BY 1
pg	SELECT extract(year FROM created_at) FROM orders
pg	SELECT created_at::date FROM orders
pg	SELECT jsonb_pretty(data) FROM documents
pg	SELECT data->>'name' FROM documents
pg	SELECT * FROM documents WHERE data @> '{"a": 1}'
pg	SELECT string_agg(name, ', ') FROM customers
pg	SELECT array_agg(id) FROM orders
pg	SELECT unnest(ARRAY[1, 2, 3])
pg	SELECT * FROM generate_series(1, 10)
pg	SELECT to_char(created_at, 'YYYY-MM') FROM orders
pg	SELECT * FROM orders WHERE created_at > now() - interval '7 days'
pg	SHOW search_path
pg	SHOW server_version
pg	SHOW ALL
pg	EXPLAIN SELECT * FROM orders
pg	EXPLAIN (FORMAT JSON) SELECT * FROM orders WHERE id = 1
pg	TABLE orders
pg	SELECT current_setting('work_mem')
pg	SELECT pg_typeof(1)
pg	SELECT DISTINCT ON (customer_id) * FROM orders ORDER BY customer_id, created_at DESC
pg	SELECT * FROM orders WHERE status = ANY (ARRAY['a', 'b'])
pg	SELECT $$literal with ; inside$$
pg	SELECT E'a\nb'
pg	SELECT count(*) FROM pg_class
pg	SELECT oid, typname FROM pg_type LIMIT 10
pg	SELECT * FROM pg_indexes WHERE tablename = 'orders'
pg	SELECT gen_random_uuid()
pg	SELECT age(now(), created_at) FROM orders
pg	SELECT regexp_replace(name, '[0-9]', '', 'g') FROM customers
pg	SELECT split_part(email, '@', 2) FROM customers
pg	SELECT * FROM orders TABLESAMPLE SYSTEM (1)
my	SELECT NOW()
my	SELECT DATABASE()
my	SELECT VERSION()
my	SHOW TABLES
my	SHOW DATABASES
my	SHOW CREATE TABLE orders
my	SHOW COLUMNS FROM orders
my	SHOW INDEX FROM orders
my	SHOW VARIABLES LIKE 'max_connections'
my	SHOW STATUS LIKE 'Threads%'
my	SHOW PROCESSLIST
my	SHOW TABLE STATUS
my	SHOW GRANTS
my	DESCRIBE orders
my	DESC customers
my	EXPLAIN SELECT * FROM orders
my	EXPLAIN FORMAT=JSON SELECT * FROM orders WHERE id = 1
my	SELECT * FROM `orders` WHERE `id` = 1
my	SELECT DATE_FORMAT(created_at, '%Y-%m') FROM orders
my	SELECT GROUP_CONCAT(name SEPARATOR ', ') FROM customers
my	SELECT IFNULL(nickname, name) FROM customers
my	SELECT IF(total > 100, 'big', 'small') FROM orders
my	SELECT * FROM information_schema.tables WHERE table_schema = DATABASE()
my	SELECT CONCAT_WS('-', a, b) FROM pairs
my	SELECT DATE_SUB(NOW(), INTERVAL 7 DAY)
my	SELECT * FROM orders WHERE created_at > DATE_SUB(NOW(), INTERVAL 1 MONTH)
my	SELECT JSON_EXTRACT(data, '$.name') FROM documents
my	SELECT SQL_NO_CACHE * FROM orders
my	SELECT * FROM orders # a comment\nWHERE id = 2
my	SELECT 'it\'s' AS s
my	SELECT LAST_INSERT_ID()
my	SELECT CONNECTION_ID()
my	SELECT COUNT(*) FROM mysql.user
my	SELECT UNIX_TIMESTAMP()
my	SELECT FOUND_ROWS()
my	SELECT TIMESTAMPDIFF(DAY, created_at, NOW()) FROM orders
my	SELECT * FROM orders ORDER BY RAND() LIMIT 1
my	SELECT LEFT(name, 2), RIGHT(name, 2) FROM customers
my	SELECT FIND_IN_SET('b', 'a,b,c')
my	SHOW ENGINES
lite	SELECT datetime('now')
lite	SELECT date('now', '-7 days')
lite	SELECT strftime('%Y-%m', created_at) FROM orders
lite	SELECT sqlite_version()
lite	SELECT * FROM sqlite_master
lite	SELECT name FROM sqlite_master WHERE type = 'table'
lite	SELECT * FROM sqlite_schema WHERE type = 'index'
lite	PRAGMA table_info(orders)
lite	PRAGMA index_list('orders')
lite	PRAGMA foreign_key_list(orders)
lite	PRAGMA user_version
lite	PRAGMA journal_mode
lite	PRAGMA page_count
lite	PRAGMA database_list
lite	PRAGMA integrity_check
lite	PRAGMA foreign_keys
lite	EXPLAIN QUERY PLAN SELECT * FROM orders WHERE id = 1
lite	EXPLAIN SELECT * FROM orders
lite	SELECT * FROM pragma_table_info('orders')
lite	SELECT typeof(total) FROM orders
lite	SELECT ifnull(nickname, name) FROM customers
lite	SELECT group_concat(name, ', ') FROM customers
lite	SELECT json_extract(data, '$.name') FROM documents
lite	SELECT * FROM orders WHERE id = ?
lite	SELECT * FROM orders WHERE id = :id
lite	SELECT * FROM orders WHERE id = $id
lite	SELECT * FROM orders WHERE id = @id
lite	SELECT instr(name, 'a') FROM customers
lite	SELECT printf('%05d', id) FROM orders
lite	SELECT total_changes()
lite	SELECT last_insert_rowid()
lite	SELECT julianday('now') - julianday(created_at) FROM orders
lite	SELECT hex(randomblob(4))
lite	SELECT * FROM [orders]
lite	SELECT `id` FROM `orders`
lite	SELECT rowid, * FROM orders
lite	SELECT * FROM orders INDEXED BY orders_created
lite	SELECT * FROM orders NOT INDEXED
lite	SELECT likely(id > 3) FROM orders
lite	SELECT unicode('a')
my	SELECT TRUNCATE(total, 0) FROM orders
my	SELECT TRUNCATE(AVG(total), 2) FROM orders
my	SELECT * FROM orders WHERE TRUNCATE(total, 0) > 10
my	SELECT INSERT('abc', 1, 1, 'x')
my	SELECT INSERT(name, 1, 0, 'Mr ') FROM customers
my	WITH n AS (SELECT INSERT(name, 1, 1, 'X') AS v FROM customers) SELECT v FROM n
my	SELECT id FROM orders # newest first; by id
my	SELECT 'it\'s; here' AS s
pg	SELECT id FROM orders /* a /* b */ ; c */
pg	SELECT E'it\'s; here' AS s
lite	SELECT [id;x] FROM orders
lite	SELECT total AS [a;b] FROM [orders]
