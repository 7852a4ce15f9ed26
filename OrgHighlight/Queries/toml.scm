; Table names are types and keys are properties; values keep their own colours.

(comment) @comment

(string) @string

(quoted_key) @string

[
  (integer)
  (float)
] @number

(boolean) @constant

[
  (offset_date_time)
  (local_date_time)
  (local_date)
  (local_time)
] @string.special

(table (bare_key) @type)

(table (dotted_key (bare_key) @type))

(table_array_element (bare_key) @type)

(table_array_element (dotted_key (bare_key) @type))

(pair (bare_key) @property)

(pair (dotted_key (bare_key) @property))

"=" @operator
