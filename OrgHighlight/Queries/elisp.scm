;; Special forms
[
  "and"
  "catch"
  "cond"
  "condition-case"
  "defconst"
  "defvar"
  "function"
  "if"
  "interactive"
  "lambda"
  "let"
  "let*"
  "or"
  "prog1"
  "prog2"
  "progn"
  "quote"
  "save-current-buffer"
  "save-excursion"
  "save-restriction"
  "setq"
  "setq-default"
  "unwind-protect"
  "while"
] @keyword

;; Function definitions
[
  "defun"
  "defsubst"
] @keyword
(function_definition name: (symbol) @function)
(function_definition parameters: (list (symbol) @variable.parameter))

;; Macro definitions, the same way
"defmacro" @keyword
(macro_definition name: (symbol) @function)
(macro_definition parameters: (list (symbol) @variable.parameter))

;; Argument-list markers such as &optional and &rest
(function_definition
  parameters: (list (symbol) @keyword)
  (#match? @keyword "^&"))
(macro_definition
  parameters: (list (symbol) @keyword)
  (#match? @keyword "^&"))

;; A sharp-quoted symbol is a function reference, e.g. #'foo.
(function_quote (symbol) @function)

;; The variable a defconst or defvar defines
(special_form
  ["defconst" "defvar"]
  .
  (symbol) @variable)

;; The variables a let binds: bare symbols and the heads of (symbol value) pairs
(special_form
  ["let" "let*"]
  .
  (list
    [
      (symbol) @variable
      (list . (symbol) @variable)
    ]))

(comment) @comment

(integer) @number
(float) @number
;; Characters are integers in Emacs Lisp.
(char) @number

(string) @string

;; Docstrings
(function_definition docstring: (string) @string.documentation)
(macro_definition docstring: (string) @string.documentation)
;; A defconst or defvar has one only after its value, so that a definition
;; whose value is a string has none.
(special_form
  ["defconst" "defvar"]
  .
  (symbol)
  .
  (_)
  .
  (string) @string.documentation)

;; The name of the file being loaded
(byte_compiled_file_name) @constant.builtin

[
  "("
  ")"
  "#("
  "#["
  "["
  "]"
] @punctuation.bracket

[
  "`"
  "#'"
  "'"
  ","
  ",@"
] @operator

;; nil and t are constants, unlike other symbols.
[
  "nil"
  "t"
] @constant.builtin

;; Keyword symbols evaluate to themselves.
((symbol) @constant
  (#match? @constant "^:"))
