#!/bin/sh
# The sample application's program: it only says where it was installed.
echo "Sample Application, installed in $(dirname "$0")"
