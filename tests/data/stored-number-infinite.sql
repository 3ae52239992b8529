-- Damages a saved part document: every stored double value becomes an
-- infinity (9e999 reads back as +Inf), as no sound save ever writes.
UPDATE storage_values SET real = 9e999 WHERE type = 5;
