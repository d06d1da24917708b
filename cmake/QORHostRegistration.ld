/* SPDX-License-Identifier: Apache-2.0 */
/* The registration table of a module (the section "vekom") goes beside the
   relocated read-only data, inside the RELRO segment: the dynamic loader
   fixes its pointers up and then makes it read-only. */
SECTIONS
{
  vekom : { KEEP(*(vekom)) }
}
INSERT AFTER .data.rel.ro;
